// The ten watcher scripts: which page events become which page messages, and their shapes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser, openPage, run, drain, settle, emit } from './harness.mjs';

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser.close(); });

// A page with the init script and the given watcher, its "loaded" record already taken.
async function pageWithWatcher(name) {
  const page = await openPage(browser);
  await settle(page);
  await run(page, emit('watcher', name));
  return page;
}

function dispatch(page, events) {
  return page.evaluate((list) => {
    for (const [name, detail] of list) {
      window.dispatchEvent(detail === undefined ? new CustomEvent(name) : new CustomEvent(name, { detail }));
    }
  }, events);
}

const chord = (fields) => ({ chord: fields });

// watcher, events raised by the page, messages the program receives.
const cases = [
  ['scale', [['scaleChanged', { scale: 'c_diatonic' }], ['scaleChanged', { scale: '' }], ['scaleChanged', undefined],
             ['scaleChanged', { scale: 5 }]],
   [{ type: 'scaleChanged', data: 'c_diatonic' }, { type: 'scaleChanged', data: '5' }]],
  ['chord', [['chordChanged', chord({ root: 2, prime_form_kinda: [0, 4, 7], chord_type: 'major' })],
             ['chordChanged', chord({ root: 0, prime_form_kinda: [7, 0, 4, 4], original_voicing: [60, 64, 67] })],
             ['chordChanged', chord({ root: 14, prime_form_kinda: [11, 2] })],
             ['chordChanged', chord({ root: '2', prime_form_kinda: [0] })],
             ['chordChanged', chord({ root: 2 })],
             ['chordChanged', undefined]],
   [{ type: 'chordChanged', data: '{"root":2,"pitchClasses":[0,2,4,7],"name":"major","original_voicing":[]}' },
    { type: 'chordChanged', data: '{"root":0,"pitchClasses":[0,4,7],"name":"","original_voicing":[60,64,67]}' },
    { type: 'chordChanged', data: '{"root":14,"pitchClasses":[2,11,14],"name":"","original_voicing":[]}' }]],
  ['midi-outputs', [['midiOutputsChanged', { midiOutputs: [{ type: 'note', port: 'a' }] }],
                    ['midiOutputsChanged', { midiOutputs: [] }], ['midiOutputsChanged', { midiOutputs: 'x' }],
                    ['midiOutputsChanged', undefined]],
   [{ type: 'midiOutputsChanged', data: '[{"type":"note","port":"a"}]' }, { type: 'midiOutputsChanged', data: '[]' }]],
  ['available-chords', [['availableChordsChanged', { chords: [{ name: 'C' }] }], ['availableChordsChanged', { chords: [] }],
                        ['chordProgressionChanged', { progression: ['P'], chords: ['C'] }],
                        ['chordProgressionChanged', { progression: [], chords: ['C'] }],
                        ['chordProgressionChanged', { chords: [] }], ['availableChordsChanged', undefined]],
   [{ type: 'availableChordsChanged', data: '[{"name":"C"}]' }, { type: 'availableChordsChanged', data: '["P"]' }]],
  ['available-scales', [['availableScalesChanged', { scales: ['c_diatonic'] }],
                        ['adjacentScalesChanged', { adjacentScales: ['g_diatonic'] }],
                        ['adjacentScalesChanged', { scales: ['d_diatonic'], adjacentScales: ['x'] }],
                        ['availableScalesChanged', { scales: [] }]],
   [{ type: 'availableScalesChanged', data: '["c_diatonic"]' }, { type: 'availableScalesChanged', data: '["g_diatonic"]' },
    { type: 'availableScalesChanged', data: '["d_diatonic"]' }]],
  ['available-pivot-modulations', [['availablePivotModulationsChanged', { modulations: ['a'] }],
                                   ['pivotModulationsChanged', { pivotModulations: ['b'] }],
                                   ['availablePivotModulationsChanged', { pivotModulations: ['c'] }],
                                   ['pivotModulationsChanged', { modulations: [] }]],
   [{ type: 'availablePivotModulationsChanged', data: '["a"]' }, { type: 'availablePivotModulationsChanged', data: '["b"]' },
    { type: 'availablePivotModulationsChanged', data: '["c"]' }]],
  ['next-chord-settings', [['nextChordSettingsChanged', { mode: 'random', weight: 2 }], ['nextChordSettingsChanged', undefined]],
   [{ type: 'nextChordSettingsChanged', data: '{"mode":"random","weight":2}' }]],
  ['tablature', [['tablatureChanged', { tablature: [[0, 2], [1]] }], ['tablatureChanged', { tablature: {} }],
                 ['tablatureChanged', undefined]],
   [{ type: 'tablatureChanged', data: '[[0,2],[1]]' }]],
  ['sketchpad-nodes', [['sketchpadNodesChanged', { nodes: [{ id: 'n1', root: '3' }] }],
                       ['sketchpadNodesChanged', { nodes: [{ id: 'n2', scaleId: 's', scaleLabel: 'S', chordName: 'C',
                                                             chordLabel: 'L', root: 4, extra: true }] }],
                       ['sketchpadNodesChanged', { nodes: [] }], ['sketchpadNodesChanged', { nodes: 'x' }]],
   [{ type: 'sketchpadNodesChanged', data: '[{"id":"n1","scaleId":"","scaleLabel":"","chordName":"","chordLabel":"","root":0}]' },
    { type: 'sketchpadNodesChanged', data: '[{"id":"n2","scaleId":"s","scaleLabel":"S","chordName":"C","chordLabel":"L","root":4}]' }]],
  ['sketchpad-selection', [['sketchpadNodeClicked', { nodeId: 'n7' }], ['sketchpadNodeClicked', undefined],
                           ['sketchpadNodeClicked', { nodeId: false }]],
   [{ type: 'sketchpadNodeSelected', data: 'n7' }, { type: 'sketchpadNodeSelected', data: '' },
    { type: 'sketchpadNodeSelected', data: '' }]],
];

test('each watcher forwards its events once, in its shape, even when evaluated twice', async () => {
  for (const [name, events, expected] of cases) {
    const page = await pageWithWatcher(name);
    await run(page, emit('watcher', name));
    await dispatch(page, events);
    assert.deepEqual(await drain(page), expected, name);
    await page.close();
  }
});

test('the chord watcher logs chords it cannot read, and every watcher logs its installation', async () => {
  const page = await pageWithWatcher('chord');
  await dispatch(page, [['chordChanged', chord({ root: 'C', prime_form_kinda: [0] })]]);
  assert.ok(page.consoleLines.some((line) => line.startsWith('[Plugin] Chord event missing chord data:')));
  assert.ok(page.consoleLines.includes('[Plugin] Chord watcher installed (event-based)'));
  await page.close();
});

test('without a handler object the value is logged and dropped; a throwing handler is caught', async () => {
  const page = await pageWithWatcher('scale');
  await page.evaluate(() => { delete window.webkit.messageHandlers.scaleChanged; });
  await dispatch(page, [['scaleChanged', { scale: 'lost' }]]);
  assert.ok(page.consoleLines.includes('[Plugin] Scale changed event: lost'));

  await page.evaluate(() => {
    window.webkit.messageHandlers.scaleChanged = { postMessage() { throw new Error('broken'); } };
  });
  await dispatch(page, [['scaleChanged', { scale: 'x' }]]);
  assert.ok(page.consoleLines.some((line) => line.startsWith('[Plugin] Scale watcher error:')));
  assert.deepEqual(await drain(page), []);
  await page.close();
});

test('the sketchpad nodes watcher follows the page\'s local storage writes', async () => {
  const page = await pageWithWatcher('sketchpad-nodes');
  const stored = await page.evaluate(() => {
    localStorage.setItem('sketchpad-nodes', JSON.stringify({ nodes: [{ id: 'a', root: 1 }] }));
    localStorage.setItem('sketchpadNodes', JSON.stringify({ nodes: [{ id: 'b' }] }));
    localStorage.setItem('sketchpad-nodes', 'not json');
    localStorage.setItem('sketchpad-nodes', JSON.stringify({ other: 1 }));
    localStorage.setItem('sketchpad-nodes', JSON.stringify({ nodes: [null] }));
    localStorage.setItem('other-key', JSON.stringify({ nodes: [{ id: 'c' }] }));
    sessionStorage.setItem('sketchpad-nodes', JSON.stringify({ nodes: [{ id: 'd' }] }));
    return {
      nodes: localStorage.getItem('sketchpad-nodes'),
      other: localStorage.getItem('other-key'),
      session: sessionStorage.getItem('sketchpad-nodes'),
      wrapperStoredAsItem: localStorage.getItem('setItem'),
      keys: Object.keys(localStorage).sort(),
    };
  });
  assert.deepEqual(await drain(page), [
    { type: 'sketchpadNodesChanged', data: '[{"id":"a","scaleId":"","scaleLabel":"","chordName":"","chordLabel":"","root":1}]' },
    { type: 'sketchpadNodesChanged', data: '[{"id":"b","scaleId":"","scaleLabel":"","chordName":"","chordLabel":"","root":0}]' },
  ]);
  assert.equal(stored.nodes, '{"nodes":[null]}');
  assert.equal(stored.other, '{"nodes":[{"id":"c"}]}');
  assert.equal(stored.session, '{"nodes":[{"id":"d"}]}');
  assert.equal(stored.wrapperStoredAsItem, null);
  assert.deepEqual(stored.keys, ['other-key', 'sketchpad-nodes', 'sketchpadNodes']);
  assert.ok(!page.consoleLines.some((line) => line.includes('watcher error')), 'storage errors stay silent');

  const quota = await page.evaluate(() => {
    try {
      localStorage.setItem('sketchpad-nodes', 'x'.repeat(20 * 1024 * 1024));
      return 'stored';
    } catch (error) {
      return error.name;
    }
  });
  assert.equal(quota, 'QuotaExceededError', 'the storage\'s own failure reaches the page');
  assert.deepEqual(await drain(page), []);
  await page.close();
});
