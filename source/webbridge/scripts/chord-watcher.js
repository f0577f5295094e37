(function() {
  if (window.__chordWatcherInstalled) return;
  window.__chordWatcherInstalled = true;
  window.addEventListener('chordChanged', function(event) {
    try {
      var chord = event.detail && event.detail.chord;
      if (!chord || typeof chord.root !== 'number' || !Array.isArray(chord.prime_form_kinda)) {
        console.log('[Plugin] Chord event missing chord data:', event.detail);
        return;
      }
      // Prime form plus root, first occurrences kept, neither transposed nor reduced mod 12.
      var pitchClasses = Array.from(new Set(chord.prime_form_kinda.concat([chord.root])));
      pitchClasses.sort(function(a, b) { return a - b; });
      var data = JSON.stringify({
        root: chord.root,
        pitchClasses: pitchClasses,
        name: chord.chord_type || '',
        original_voicing: Array.isArray(chord.original_voicing) ? chord.original_voicing : []
      });
      console.log('[Plugin] Chord changed event:', data);
      var handlers = window.webkit && window.webkit.messageHandlers;
      if (handlers && handlers.chordChanged) handlers.chordChanged.postMessage(data);
    } catch (e) {
      console.error('[Plugin] Chord watcher error:', e);
    }
  });
  console.log('[Plugin] Chord watcher installed (event-based)');
})();
