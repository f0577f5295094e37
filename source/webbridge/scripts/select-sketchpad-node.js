window.dispatchEvent(new CustomEvent('selectSketchpadNode', { detail: { nodeId: '__TEXT__', index: __NUMBER__ } }));
