(function() {
  if (window.__nextChordSettingsWatcherInstalled) return;
  window.__nextChordSettingsWatcherInstalled = true;
  window.addEventListener('nextChordSettingsChanged', function(event) {
    try {
      if (!event.detail) return;
      var data = JSON.stringify(event.detail);
      console.log('[Plugin] Next chord settings changed:', data);
      var handlers = window.webkit && window.webkit.messageHandlers;
      if (handlers && handlers.nextChordSettingsChanged) handlers.nextChordSettingsChanged.postMessage(data);
    } catch (e) {
      console.error('[Plugin] Next chord settings watcher error:', e);
    }
  });
  console.log('[Plugin] Next chord settings watcher installed');
})();
