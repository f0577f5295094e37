window.__updateMidiPorts('__TEXT__');
