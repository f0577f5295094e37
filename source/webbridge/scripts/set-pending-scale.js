window.__pendingScale = '__TEXT__'; window.dispatchEvent(new CustomEvent('setScale', { detail: { scale: '__TEXT__' }}));
