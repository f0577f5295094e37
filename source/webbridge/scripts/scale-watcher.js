(function() {
  if (window.__scaleWatcherInstalled) return;
  window.__scaleWatcherInstalled = true;
  window.addEventListener('scaleChanged', function(event) {
    try {
      var scale = event.detail && event.detail.scale;
      if (!scale) return;
      console.log('[Plugin] Scale changed event:', scale);
      var handlers = window.webkit && window.webkit.messageHandlers;
      if (handlers && handlers.scaleChanged) handlers.scaleChanged.postMessage(scale);
    } catch (e) {
      console.error('[Plugin] Scale watcher error:', e);
    }
  });
  console.log('[Plugin] Scale watcher installed (event-based)');
})();
