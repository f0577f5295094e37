(function() {
  var result = {
    hasPlugin: !!window.__isPlugin,
    hasQueue: !!window.__pluginMsgQueue,
    queueLen: window.__pluginMsgQueue ? window.__pluginMsgQueue.length : 0,
    hasWebkit: !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.scaleChanged),
    hostname: window.location.hostname
  };
  if (!result.hasWebkit || !result.hasPlugin) {
    __REDUCED_SHIM__;
    result.reinjected = true;
  }
  return result;
})()
