(function() {
  window.__isPlugin = true;
  console.log('[Plugin] Plugin mode enabled');

  window.__pluginMsgQueue = newQueue();
  window.__pluginPageLoaded = false;
  __QUEUE_MESSAGE__
  function markLoaded() {
    if (window.__pluginPageLoaded) return;
    window.__pluginPageLoaded = true;
    queueMessage({ type: 'loaded', data: '' });
    console.log('[Plugin] Page loaded, queued loaded message');
  }
  if (document.readyState === 'complete') {
    setTimeout(markLoaded, 0);
  } else {
    window.addEventListener('load', markLoaded);
  }

  // Records still queued when a document is left go to the app's next document in this
  // view, through the session storage of the app's origin, and are drained from there;
  // those that do not fit are counted as dropped. "loaded" stays behind: it was the old
  // document's.
  var carryKey = '__kestruneCarriedRecords';
  function isRecord(r) {
    return r !== null && typeof r === 'object' && typeof r.type === 'string' &&
           (typeof r.data === 'string' || r.data === undefined);
  }
  function takeCarried() {
    var carried = null;
    try {
      var text = window.sessionStorage.getItem(carryKey);
      if (text === null) return;
      window.sessionStorage.removeItem(carryKey);
      carried = JSON.parse(text);
    } catch (e) {}
    if (carried === null || typeof carried !== 'object') return;
    var records = Array.isArray(carried.records) ? carried.records : [];
    var dropped = typeof carried.dropped === 'number' && carried.dropped > 0 ? carried.dropped : 0;
    for (var i = 0; i < records.length; i++) {
      if (!isRecord(records[i]) || !queueMessage({ type: records[i].type, data: records[i].data })) dropped++;
    }
    if (dropped > 0) {
      window.__pluginMsgDropped = (window.__pluginMsgDropped || 0) + dropped;
      signalQueued(window.__pluginMsgQueue);
    }
  }
  function stash(records, dropped) {
    if (records.length === 0 && dropped === 0) return;
    try {
      var earlier = JSON.parse(window.sessionStorage.getItem(carryKey) || 'null');
      if (earlier !== null && typeof earlier === 'object') {
        if (Array.isArray(earlier.records)) records = earlier.records.concat(records);
        if (typeof earlier.dropped === 'number' && earlier.dropped > 0) dropped += earlier.dropped;
      }
    } catch (e) {}
    try {
      window.sessionStorage.setItem(carryKey, JSON.stringify({ records: records, dropped: dropped }));
    } catch (e) {
      try { window.sessionStorage.setItem(carryKey, JSON.stringify({ records: [], dropped: dropped + records.length })); } catch (e2) {}
    }
  }
  function collect(list, records) {
    var dropped = 0;
    for (var i = 0; i < list.length; i++) {
      var r = null;
      try { if (isRecord(list[i])) r = { type: list[i].type, data: list[i].data }; } catch (e) {}
      if (r === null) dropped++;
      else if (r.type !== 'loaded') records.push(r);
    }
    return dropped;
  }
  function carryOver() {
    var q = window.__pluginMsgQueue;
    if (!Array.isArray(q)) return;
    var records = [];
    var dropped = collect(q, records) + (window.__pluginMsgDropped || 0);
    window.__pluginMsgDropped = 0;
    q.length = 0;
    delete q.__pluginUnits;
    delete q.__pluginSignalled;
    stash(records, dropped);
    // What the page queues while its document goes (its own pagehide or unload handlers)
    // follows into the storage.
    Object.defineProperty(q, 'push', { configurable: true, writable: true, value: function() {
      var more = [];
      var bad = collect(arguments, more) + (window.__pluginMsgDropped || 0);
      window.__pluginMsgDropped = 0;
      stash(more, bad);
      return 0;
    } });
  }
  takeCarried();
  window.addEventListener('pagehide', carryOver);
  // A document brought back from the browser's page cache is the app's current document
  // again: it takes what the one before it left, and says "loaded" once more to be sent
  // what a new page gets.
  window.addEventListener('pageshow', function(event) {
    if (!event.persisted) return;
    window.__pluginMsgQueue = newQueue();
    takeCarried();
    window.__pluginPageLoaded = false;
    markLoaded();
  });

  if (!navigator.requestMIDIAccess || window.__midiShimInstalled) {
    console.log('[MIDI Shim] Injecting Web MIDI API polyfill');
    window.__midiOutputs = new Map();
    window.__midiAccess = null;
    window.__midiShimInstalled = true;

    class MIDIOutput {
      constructor(id, name) {
        this.id = id;
        this.name = name;
        this.type = 'output';
        this.state = 'connected';
        this.connection = 'open';
        this.manufacturer = '';
        this.version = '';
      }
      send(data, timestamp) {
        console.log('[MIDI Shim] send:', this.name, this.id, data);
        queueMessage({ type: 'midiOutput', data: JSON.stringify({ port: this.id, data: Array.from(data) }) });
      }
      open() { return Promise.resolve(this); }
      close() { return Promise.resolve(this); }
    }

    class MIDIAccess extends EventTarget {
      constructor() {
        super();
        this.inputs = new Map();
        this.outputs = window.__midiOutputs;
        this.sysexEnabled = false;
        this.onstatechange = null;
      }
    }

    window.__updateMidiPorts = function(portsJson) {
      console.log('[MIDI Shim] Updating ports:', portsJson);
      try {
        var ports = JSON.parse(portsJson);
        window.__midiOutputs.clear();
        ports.forEach(function(port) {
          window.__midiOutputs.set(port.id, new MIDIOutput(port.id, port.name));
          console.log('[MIDI Shim] Added port:', port.name, port.id);
        });
        if (window.__midiAccess && window.__midiAccess.onstatechange) {
          window.__midiAccess.onstatechange({ port: null });
        }
        console.log('[MIDI Shim] Ports updated, count:', window.__midiOutputs.size);
      } catch (e) {
        console.error('[MIDI Shim] Error updating ports:', e);
      }
    };

    navigator.requestMIDIAccess = function(options) {
      console.log('[MIDI Shim] requestMIDIAccess called');
      if (!window.__midiAccess) window.__midiAccess = new MIDIAccess();
      return Promise.resolve(window.__midiAccess);
    };
    console.log('[MIDI Shim] Web MIDI API polyfill installed');
  }

  window.webkit = window.webkit || {};
  window.webkit.messageHandlers = window.webkit.messageHandlers || {};
  function makeHandler(msgType) {
    return {
      postMessage: function(data) {
        var str = typeof data === 'string' ? data : JSON.stringify(data);
        if (queueMessage({ type: msgType, data: str })) {
          // A value without JSON form (undefined) is queued without data; the log line must not throw.
          console.log('[Plugin] Queued message:', msgType, 'len=' + (str === undefined ? 0 : str.length));
        }
      }
    };
  }
  ['midiOutput', 'scaleChanged', 'chordChanged', 'midiOutputsChanged', 'nextChordSettingsChanged',
   'tablatureChanged', 'availableChordsChanged', 'availableScalesChanged',
   'availablePivotModulationsChanged', 'sketchpadNodesChanged', 'sketchpadNodeSelected'].forEach(function(type) {
    window.webkit.messageHandlers[type] = makeHandler(type);
  });

  console.log('[Plugin] All init scripts installed (combined mode)');
})();
