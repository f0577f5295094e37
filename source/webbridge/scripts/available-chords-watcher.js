(function() {
  if (window.__availableChordsWatcherInstalled) return;
  window.__availableChordsWatcherInstalled = true;
  function send(chords) {
    if (!Array.isArray(chords) || chords.length === 0) return;
    var data = JSON.stringify(chords);
    console.log('[Plugin] Sending available chords:', data);
    var handlers = window.webkit && window.webkit.messageHandlers;
    if (handlers && handlers.availableChordsChanged) handlers.availableChordsChanged.postMessage(data);
  }
  window.addEventListener('availableChordsChanged', function(event) {
    try {
      send(event.detail && event.detail.chords);
    } catch (e) {
      console.error('[Plugin] Available chords watcher error:', e);
    }
  });
  window.addEventListener('chordProgressionChanged', function(event) {
    try {
      send(event.detail && (event.detail.progression || event.detail.chords));
    } catch (e) {
      console.error('[Plugin] Chord progression watcher error:', e);
    }
  });
  console.log('[Plugin] Available chords watcher installed');
})();
