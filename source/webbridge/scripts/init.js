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
