// The program looks into the queue when told that something waits there: once until its
  // next drain, which clears the mark.
  function signalQueued(q) {
    if (q.__pluginSignalled) return;
    q.__pluginSignalled = true;
    try { document.dispatchEvent(new Event('__QUEUE_SIGNAL_EVENT__')); } catch (e) {}
  }
  // A queue whose own push says so as well, for page code that pushes onto it directly.
  function newQueue() {
    var q = [];
    Object.defineProperty(q, 'push', { configurable: true, writable: true, value: function() {
      var length = Array.prototype.push.apply(this, arguments);
      signalQueued(this);
      return length;
    } });
    return q;
  }
  function queueMessage(record) {
    var q = window.__pluginMsgQueue;
    if (!q) return false;
    // The queue is bounded: a page that posts faster than the program polls loses its
    // oldest records, and the next drain reports how many.
    function units(r) { return (r && typeof r.data === 'string' ? r.data.length : 0) + 64; }
    function drop() { window.__pluginMsgDropped = (window.__pluginMsgDropped || 0) + 1; signalQueued(q); }
    var size = units(record);
    if (size > __MAX_DRAIN_UNITS__) { drop(); return false; }
    if (typeof q.__pluginUnits !== 'number') {
      q.__pluginUnits = 0;
      for (var i = 0; i < q.length; i++) q.__pluginUnits += units(q[i]);
    }
    while (q.length > 0 && (q.length >= __MAX_QUEUED_RECORDS__ || q.__pluginUnits + size > __MAX_QUEUED_UNITS__)) {
      q.__pluginUnits -= units(q.shift());
      drop();
    }
    q.push(record);
    q.__pluginUnits += size;
    signalQueued(q);
    return true;
  }
