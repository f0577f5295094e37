(function() {
  if (window.__midiOutputsWatcherInstalled) return;
  window.__midiOutputsWatcherInstalled = true;
  window.addEventListener('midiOutputsChanged', function(event) {
    try {
      if (!event.detail || !Array.isArray(event.detail.midiOutputs)) return;
      var data = JSON.stringify(event.detail.midiOutputs);
      console.log('[Plugin] MIDI outputs changed:', data);
      var handlers = window.webkit && window.webkit.messageHandlers;
      if (handlers && handlers.midiOutputsChanged) handlers.midiOutputsChanged.postMessage(data);
    } catch (e) {
      console.error('[Plugin] MIDI outputs watcher error:', e);
    }
  });
  console.log('[Plugin] MIDI outputs watcher installed');
})();
