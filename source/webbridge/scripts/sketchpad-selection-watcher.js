(function() {
  if (window.__sketchpadSelectionWatcherInstalled) return;
  window.__sketchpadSelectionWatcherInstalled = true;
  window.addEventListener('sketchpadNodeClicked', function(event) {
    try {
      var nodeId = (event.detail && event.detail.nodeId) || '';
      console.log('[Plugin] Sketchpad node selected:', nodeId);
      var handlers = window.webkit && window.webkit.messageHandlers;
      if (handlers && handlers.sketchpadNodeSelected) handlers.sketchpadNodeSelected.postMessage(nodeId);
    } catch (e) {
      console.error('[Plugin] Sketchpad selection watcher error:', e);
    }
  });
  console.log('[Plugin] Sketchpad selection watcher installed');
})();
