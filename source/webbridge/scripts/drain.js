(function(){var q=window.__pluginMsgQueue||[];window.__pluginMsgQueue=[];return q;})()
