window.dispatchEvent(new CustomEvent('setBpm', { detail: { bpm: __NUMBER__ } }));
