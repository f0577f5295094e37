(function() {
  if (window.__sketchpadNodesWatcherInstalled) return;
  window.__sketchpadNodesWatcherInstalled = true;
  function send(nodes) {
    if (!Array.isArray(nodes) || nodes.length === 0) return;
    var data = JSON.stringify(nodes.map(function(node) {
      return {
        id: node.id || '',
        scaleId: node.scaleId || '',
        scaleLabel: node.scaleLabel || '',
        chordName: node.chordName || '',
        chordLabel: node.chordLabel || '',
        root: typeof node.root === 'number' ? node.root : 0
      };
    }));
    console.log('[Plugin] Sending sketchpad nodes:', data);
    var handlers = window.webkit && window.webkit.messageHandlers;
    if (handlers && handlers.sketchpadNodesChanged) handlers.sketchpadNodesChanged.postMessage(data);
  }
  window.addEventListener('sketchpadNodesChanged', function(event) {
    try {
      if (event.detail && Array.isArray(event.detail.nodes)) send(event.detail.nodes);
    } catch (e) {
      console.error('[Plugin] Sketchpad nodes watcher error:', e);
    }
  });
  // Storage has a named property setter: a function assigned on localStorage itself would be
  // stored as an item, so the wrapper goes on the prototype and passes other storages through.
  var storageSetItem = Storage.prototype.setItem;
  Storage.prototype.setItem = function(key, value) {
    storageSetItem.call(this, key, value);
    if (this !== window.localStorage) return;
    if (String(key) !== 'sketchpad-nodes' && String(key) !== 'sketchpadNodes') return;
    try {
      var stored = JSON.parse(value);
      if (stored && stored.nodes) send(stored.nodes);
    } catch (e) {
    }
  };
  console.log('[Plugin] Sketchpad nodes watcher installed');
})();
