(function() {
  if (window.__availableScalesWatcherInstalled) return;
  window.__availableScalesWatcherInstalled = true;
  function send(scales) {
    if (!Array.isArray(scales) || scales.length === 0) return;
    var data = JSON.stringify(scales);
    console.log('[Plugin] Sending available scales:', data);
    var handlers = window.webkit && window.webkit.messageHandlers;
    if (handlers && handlers.availableScalesChanged) handlers.availableScalesChanged.postMessage(data);
  }
  window.addEventListener('availableScalesChanged', function(event) {
    try {
      send(event.detail && event.detail.scales);
    } catch (e) {
      console.error('[Plugin] Available scales watcher error:', e);
    }
  });
  window.addEventListener('adjacentScalesChanged', function(event) {
    try {
      send(event.detail && (event.detail.scales || event.detail.adjacentScales));
    } catch (e) {
      console.error('[Plugin] Adjacent scales watcher error:', e);
    }
  });
  console.log('[Plugin] Available scales watcher installed');
})();
