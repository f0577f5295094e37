(function() {
  if (window.__tablatureWatcherInstalled) return;
  window.__tablatureWatcherInstalled = true;
  window.addEventListener('tablatureChanged', function(event) {
    try {
      if (!event.detail || !Array.isArray(event.detail.tablature)) return;
      var data = JSON.stringify(event.detail.tablature);
      console.log('[Plugin] Tablature changed:', data);
      var handlers = window.webkit && window.webkit.messageHandlers;
      if (handlers && handlers.tablatureChanged) handlers.tablatureChanged.postMessage(data);
    } catch (e) {
      console.error('[Plugin] Tablature watcher error:', e);
    }
  });
  console.log('[Plugin] Tablature watcher installed');
})();
