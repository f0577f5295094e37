(function() {
  if (window.__availablePivotModulationsWatcherInstalled) return;
  window.__availablePivotModulationsWatcherInstalled = true;
  function send(modulations) {
    if (!Array.isArray(modulations) || modulations.length === 0) return;
    var data = JSON.stringify(modulations);
    console.log('[Plugin] Sending available pivot modulations:', data);
    var handlers = window.webkit && window.webkit.messageHandlers;
    if (handlers && handlers.availablePivotModulationsChanged) handlers.availablePivotModulationsChanged.postMessage(data);
  }
  window.addEventListener('availablePivotModulationsChanged', function(event) {
    try {
      send(event.detail && (event.detail.modulations || event.detail.pivotModulations));
    } catch (e) {
      console.error('[Plugin] Available pivot modulations watcher error:', e);
    }
  });
  window.addEventListener('pivotModulationsChanged', function(event) {
    try {
      send(event.detail && (event.detail.modulations || event.detail.pivotModulations));
    } catch (e) {
      console.error('[Plugin] Pivot modulations watcher error:', e);
    }
  });
  console.log('[Plugin] Available pivot modulations watcher installed');
})();
