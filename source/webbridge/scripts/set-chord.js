window.dispatchEvent(new CustomEvent('setChord', { detail: { chordName: '__TEXT__' }}));
