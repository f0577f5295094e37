(function() {
  window.__isPlugin = true;
  if (!window.__pluginMsgQueue) window.__pluginMsgQueue = newQueue();
  __QUEUE_MESSAGE__
  window.webkit = window.webkit || {};
  window.webkit.messageHandlers = window.webkit.messageHandlers || {};
  function makeHandler(msgType) {
    return {
      postMessage: function(data) {
        var str = typeof data === 'string' ? data : JSON.stringify(data);
        queueMessage({ type: msgType, data: str });
      }
    };
  }
  ['midiOutput', 'scaleChanged', 'chordChanged', 'midiOutputsChanged', 'nextChordSettingsChanged',
   'tablatureChanged', 'availableChordsChanged', 'availableScalesChanged',
   'availablePivotModulationsChanged', 'sketchpadNodesChanged', 'sketchpadNodeSelected'].forEach(function(type) {
    window.webkit.messageHandlers[type] = makeHandler(type);
  });
  return 'injected';
})()
