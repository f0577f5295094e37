window.dispatchEvent(new CustomEvent('setScale', { detail: { scale: '__TEXT__' }}));
