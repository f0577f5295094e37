// The init script, the drain, the reduced shim and the diagnostic script in a real page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser, openPage, run, drain, settle, emit, origin } from './harness.mjs';

const postedTypes = ['midiOutput', 'scaleChanged', 'chordChanged', 'midiOutputsChanged',
  'nextChordSettingsChanged', 'tablatureChanged', 'availableChordsChanged', 'availableScalesChanged',
  'availablePivotModulationsChanged', 'sketchpadNodesChanged', 'sketchpadNodeSelected'];

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser.close(); });

test('every document gets a fresh queue and one "loaded" record, after navigation too', async () => {
  const page = await openPage(browser);
  assert.deepEqual(await settle(page), [{ type: 'loaded', data: '' }]);
  assert.equal(await page.evaluate(() => window.__isPlugin), true);
  await page.evaluate(() => window.dispatchEvent(new Event('load')));
  await page.evaluate(() => window.webkit.messageHandlers.scaleChanged.postMessage('left behind'));

  await page.click('a');
  await page.waitForURL(`${origin}/second.html`);
  assert.deepEqual(await settle(page), [{ type: 'scaleChanged', data: 'left behind' }, { type: 'loaded', data: '' }],
                   'the record left behind comes first, loaded once');
  assert.deepEqual(await drain(page), []);
  assert.ok(page.consoleLines.includes('[Plugin] All init scripts installed (combined mode)'));
  await page.close();
});

// A document that is left hands its queue to the next one of the same origin, through the
// session storage; what does not fit there is counted as dropped.
test('records queued by a document that is left reach the next one, or are counted', async () => {
  const page = await openPage(browser);
  await settle(page);
  await page.evaluate(() => {
    window.webkit.messageHandlers.chordChanged.postMessage('one');
    window.__pluginMsgQueue.push({ type: 'tablatureChanged', data: 'two' }, { type: 'broken', data: 5 }, 'not a record');
    window.__pluginMsgDropped = 3;
    // Queued by the page's own handlers while the document goes.
    window.addEventListener('pagehide', () => window.webkit.messageHandlers.scaleChanged.postMessage('at pagehide'));
    window.addEventListener('unload', () => window.__pluginMsgQueue.push({ type: 'midiOutput', data: 'at unload' }));
  });
  await page.reload();
  assert.deepEqual(await settle(page), [{ type: 'chordChanged', data: 'one' }, { type: 'tablatureChanged', data: 'two' },
                                        { type: 'scaleChanged', data: 'at pagehide' }, { type: 'midiOutput', data: 'at unload' },
                                        { type: 'loaded', data: '' }, { type: 'dropped', data: '5' }]);
  assert.equal(await page.evaluate(() => sessionStorage.length), 0, 'nothing is left in the storage');

  // More than the storage holds: counted, none silently gone.
  await page.evaluate(() => {
    for (let i = 0; i < 8; i++) window.webkit.messageHandlers.tablatureChanged.postMessage('x'.repeat(1 << 20));
  });
  await page.reload();
  const records = await settle(page);
  const carried = records.filter((r) => r.type === 'tablatureChanged').length;
  const dropped = records.filter((r) => r.type === 'dropped').reduce((sum, r) => sum + Number(r.data), 0);
  assert.equal(carried + dropped, 8, JSON.stringify(records.map((r) => r.type)));
  assert.ok(dropped > 0);
  await page.close();
});

test('"loaded" also comes when the script runs in a document that has finished loading', async () => {
  const page = await openPage(browser, { initScript: false });
  await run(page, emit('init'));
  assert.deepEqual(await settle(page), [{ type: 'loaded', data: '' }]);
  await page.close();
});

test('drain hands back the queue in order and leaves an empty one', async () => {
  const page = await openPage(browser);
  await settle(page);
  await page.evaluate(() => {
    window.webkit.messageHandlers.chordChanged.postMessage('C');
    window.webkit.messageHandlers.scaleChanged.postMessage('d_diatonic');
  });
  assert.deepEqual(await drain(page), [{ type: 'chordChanged', data: 'C' }, { type: 'scaleChanged', data: 'd_diatonic' }]);
  assert.deepEqual(await drain(page), []);
  assert.deepEqual(await page.evaluate(() => window.__pluginMsgQueue), []);

  const bare = await openPage(browser, { initScript: false });
  assert.deepEqual(await drain(bare), [], 'a page without queue gives an empty array');
  assert.deepEqual(await bare.evaluate(() => window.__pluginMsgQueue), []);
  await page.close();
  await bare.close();
});

// The program drains an idle page only when told that a record waits: once until the next
// drain, and again by a drain that leaves records behind.
test('the queue says once that records wait, pushed by the shims or the page, and again when a drain leaves some', async () => {
  const page = await openPage(browser);
  await settle(page);
  await page.evaluate(() => {
    window.signals = 0;
    document.addEventListener('kestrune-records-queued', () => window.signals++);
  });
  const signals = () => page.evaluate(() => window.signals);

  await page.evaluate(() => {
    for (let i = 0; i < 3; i++) window.webkit.messageHandlers.chordChanged.postMessage(String(i));
  });
  assert.equal(await signals(), 1);
  assert.equal((await drain(page)).length, 3);
  assert.equal(await signals(), 1, 'an emptied queue says nothing');

  await page.evaluate(() => {
    for (let i = 0; i < 100; i++) window.webkit.messageHandlers.chordChanged.postMessage(String(i));
  });
  assert.equal(await signals(), 2);
  assert.equal((await drain(page)).length, 64);
  assert.equal(await signals(), 3, 'records left behind are announced again');
  assert.equal((await drain(page)).length, 36);
  assert.equal(await signals(), 3);

  // Page code that pushes onto the queue itself is heard as well; the queue looks like any array.
  await page.evaluate(() => window.__pluginMsgQueue.push({ type: 'chordChanged', data: 'pushed' }));
  assert.equal(await signals(), 4);
  assert.equal(await page.evaluate(() => JSON.stringify(window.__pluginMsgQueue)), '[{"type":"chordChanged","data":"pushed"}]');
  assert.deepEqual(await drain(page), [{ type: 'chordChanged', data: 'pushed' }]);

  // A record too long for any drain is dropped, and the report of it waits as well.
  await page.evaluate(() => window.webkit.messageHandlers.tablatureChanged.postMessage('x'.repeat(25 * 1024 * 1024)));
  assert.equal(await signals(), 5);
  assert.deepEqual(await drain(page), [{ type: 'dropped', data: '1' }]);
  await page.close();
});

// A page that posts faster than the program polls: each drain takes a bounded share, the
// queue keeps the newest records, and what was dropped is reported once.
test('drains are bounded and the queue drops its oldest records, counted', async () => {
  const page = await openPage(browser);
  await settle(page);
  await page.evaluate(() => {
    for (let i = 0; i < 5000; i++) window.webkit.messageHandlers.chordChanged.postMessage(String(i));
  });
  assert.equal(await page.evaluate(() => window.__pluginMsgQueue.length), 4096);

  const first = await drain(page);
  assert.equal(first.length, 65);
  assert.deepEqual(first[0], { type: 'chordChanged', data: '904' }, 'the oldest 904 records were dropped');
  assert.deepEqual(first[63], { type: 'chordChanged', data: '967' });
  assert.deepEqual(first[64], { type: 'dropped', data: '904' });
  const second = await drain(page);
  assert.equal(second.length, 64, 'no second report');
  assert.deepEqual(second[0], { type: 'chordChanged', data: '968' });
  assert.equal(await page.evaluate(() => window.__pluginMsgQueue.length), 4096 - 128);
  await page.close();
});

test('a drain stays within its share of JSON text and drops records that never fit', async () => {
  const page = await openPage(browser);
  await settle(page);
  const mi = 1024 * 1024;
  const lengths = await page.evaluate((mi) => {
    const post = (type, text) => window.webkit.messageHandlers[type].postMessage(text);
    post('tablatureChanged', 'a'.repeat(13 * mi));
    post('tablatureChanged', 'b'.repeat(13 * mi));
    post('tablatureChanged', 'c'.repeat(25 * mi)); // longer than any drain: never queued
    post('tablatureChanged', '\u0001'.repeat(5 * mi)); // fits the queue, but its JSON is 30 Mi
    post('scaleChanged', 'after');
    return window.__pluginMsgQueue.map((record) => record.data.length);
  }, mi);
  assert.deepEqual(lengths, [13 * mi, 13 * mi, 5 * mi, 5]);

  const summary = (records) => records.map((r) => [r.type, r.data.length > 10 ? r.data[0] : r.data]);
  assert.deepEqual(summary(await drain(page)), [['tablatureChanged', 'a'], ['dropped', '1']]);
  assert.deepEqual(summary(await drain(page)), [['tablatureChanged', 'b'], ['scaleChanged', 'after'], ['dropped', '1']]);
  assert.deepEqual(await drain(page), []);
  await page.close();
});

// Records that a page can push straight onto the queue. The program reads a record's text
// members "type" and "data" and nothing else: a record without them (or whose reading throws)
// is dropped and counted, other members never matter, and the records around it still arrive
// in order.
test('a record the program cannot read is dropped and counted, and the records around it arrive', async () => {
  const page = await openPage(browser);
  await settle(page);
  const cases = [
    ['cyclic', 'const r = { type: "chordChanged" }; r.data = r; return r;', null],
    ['nested 100,000 deep', 'let a = []; for (let i = 0; i < 100000; i++) a = [a]; return { type: "chordChanged", data: a };', null],
    ['BigInt', 'return { type: "chordChanged", data: 10n };', null],
    ['throwing getter', 'return { type: "chordChanged", get data() { throw new Error("no"); } };', null],
    ['number data', 'return { type: "chordChanged", data: 5 };', null],
    ['missing data', 'return { type: "chordChanged" };', null],
    ['undefined data', 'return { type: "chordChanged", data: undefined };', null],
    ['no object', 'return "chordChanged";', null],
    ['cycle beside text members', 'const r = { type: "chordChanged", data: "kept" }; r.self = r; return r;', 'kept'],
    ['throwing toJSON beside text members', 'return { type: "chordChanged", data: "kept", toJSON() { throw new Error("no"); } };', 'kept'],
  ];
  for (const [name, makeRecord, keptData] of cases) {
    await page.evaluate((makeRecord) => {
      const post = (text) => window.webkit.messageHandlers.chordChanged.postMessage(text);
      post('before');
      window.__pluginMsgQueue.push(new Function(makeRecord)());
      post('after');
    }, makeRecord);
    const record = (data) => ({ type: 'chordChanged', data });
    const expected = keptData === null
      ? [record('before'), record('after'), { type: 'dropped', data: '1' }]
      : [record('before'), record(keptData), record('after')];
    assert.deepEqual(await drain(page), expected, name);
    await page.evaluate(() => window.webkit.messageHandlers.chordChanged.postMessage('next poll'));
    assert.deepEqual(await drain(page), [record('next poll')], name);
  }
  await page.close();
});

// The queue's cap holds for a page that pushes onto the array itself: the drain keeps the
// newest 4096 records and counts the rest as dropped.
test('a queue grown past its cap by direct pushes is cut back to its newest records', async () => {
  const page = await openPage(browser);
  await settle(page);
  await page.evaluate(() => {
    window.webkit.messageHandlers.chordChanged.postMessage('posted');
    for (let i = 0; i < 100000; i++) window.__pluginMsgQueue.push({ type: 'chordChanged', data: String(i) });
  });
  const first = await drain(page);
  assert.equal(first.length, 65);
  assert.deepEqual(first[0], { type: 'chordChanged', data: String(100000 - 4096) });
  assert.deepEqual(first[64], { type: 'dropped', data: String(100001 - 4096) });
  assert.equal(await page.evaluate(() => window.__pluginMsgQueue.length), 4096 - 64);
  await page.evaluate(() => window.webkit.messageHandlers.chordChanged.postMessage('newest'));
  assert.equal(await page.evaluate(() => window.__pluginMsgQueue.at(-1).data), 'newest');
  await page.close();
});

test('message shims queue texts unchanged and other values as JSON', async () => {
  const page = await openPage(browser);
  await settle(page);
  assert.deepEqual(await page.evaluate(() => Object.keys(window.webkit.messageHandlers)), postedTypes);
  const thrown = await page.evaluate(() => {
    const handlers = window.webkit.messageHandlers;
    handlers.tablatureChanged.postMessage('[1, 2]');
    handlers.tablatureChanged.postMessage([1, 2]);
    handlers.sketchpadNodeSelected.postMessage({ id: 'n"1' });
    try {
      handlers.scaleChanged.postMessage(undefined);
      return null;
    } catch (error) {
      return String(error);
    }
  });
  assert.equal(thrown, null);
  assert.deepEqual(await drain(page), [
    { type: 'tablatureChanged', data: '[1, 2]' },
    { type: 'tablatureChanged', data: '[1,2]' },
    { type: 'sketchpadNodeSelected', data: '{"id":"n\\"1"}' },
    { type: 'dropped', data: '1' },
  ]);
  assert.ok(page.consoleLines.includes('[Plugin] Queued message: tablatureChanged len=6'));

  await page.evaluate(() => {
    delete window.__pluginMsgQueue;
    window.webkit.messageHandlers.chordChanged.postMessage('dropped');
  });
  assert.deepEqual(await drain(page), []);
  await page.close();
});

test('Web MIDI polyfill: one access object, ports from the program, sends queued at once', async () => {
  const page = await openPage(browser);
  await settle(page);
  const result = await page.evaluate(async () => {
    const access = await navigator.requestMIDIAccess({ sysex: true });
    const again = await navigator.requestMIDIAccess();
    let stateChanges = [];
    access.onstatechange = (event) => stateChanges.push(event);
    window.__updateMidiPorts('[{"id":"port-1","name":"Synth"},{"id":"port-2","name":"Drums"},{"id":"port-1","name":"Synth B"}]');
    const output = access.outputs.get('port-1');
    output.send([0x90, 60, 127], 12345);
    output.send(new Uint8Array([0x80, 60, 0]));
    window.__updateMidiPorts('not json');
    return {
      same: access === again,
      instance: access instanceof EventTarget,
      inputs: access.inputs.size,
      sysexEnabled: access.sysexEnabled,
      names: [...access.outputs.values()].map((o) => o.name),
      fields: { type: output.type, state: output.state, connection: output.connection },
      opened: (await output.open()) === output,
      stateChanges,
    };
  });
  assert.equal(result.same, true);
  assert.equal(result.instance, true);
  assert.equal(result.inputs, 0);
  assert.equal(result.sysexEnabled, false);
  assert.deepEqual(result.names, ['Synth B', 'Drums'], 'a repeated id replaces; bad text keeps the map');
  assert.deepEqual(result.fields, { type: 'output', state: 'connected', connection: 'open' });
  assert.equal(result.opened, true);
  assert.deepEqual(result.stateChanges, [{ port: null }]);
  assert.deepEqual(await drain(page), [
    { type: 'midiOutput', data: '{"port":"port-1","data":[144,60,127]}' },
    { type: 'midiOutput', data: '{"port":"port-1","data":[128,60,0]}' },
  ]);
  assert.ok(page.consoleLines.includes('[MIDI Shim] Ports updated, count: 2'));
  await page.close();
});

test('a browser with its own Web MIDI keeps it', async () => {
  const page = await openPage(browser, { webMidi: true });
  await settle(page);
  assert.deepEqual(await page.evaluate(() => [typeof window.__updateMidiPorts, window.__midiShimInstalled]),
                   ['undefined', undefined]);
  await page.close();
});

test('reduced shim installs the handlers silently and keeps an existing queue', async () => {
  const page = await openPage(browser, { initScript: false });
  await page.evaluate(() => { window.__pluginMsgQueue = [{ type: 'chordChanged', data: 'kept' }]; });
  page.consoleLines.length = 0;
  assert.equal(await run(page, emit('reduced-shim')), 'injected');
  await page.evaluate(() => window.webkit.messageHandlers.scaleChanged.postMessage({ a: 1 }));
  assert.deepEqual(await drain(page), [{ type: 'chordChanged', data: 'kept' }, { type: 'scaleChanged', data: '{"a":1}' }]);
  assert.deepEqual(page.consoleLines, []);
  assert.deepEqual(await page.evaluate(() => [window.__isPlugin, window.__pluginPageLoaded, typeof window.__updateMidiPorts]),
                   [true, undefined, 'undefined']);
  await page.close();
});

test('diagnostic reports the page state and reinstalls missing shims', async () => {
  const page = await openPage(browser, { initScript: false });
  assert.deepEqual(await run(page, emit('diagnostic')), {
    hasPlugin: false, hasQueue: false, queueLen: 0, hasWebkit: false, hostname: 'kestrune.test', reinjected: true,
  });
  await page.evaluate(() => window.webkit.messageHandlers.scaleChanged.postMessage('e_diatonic'));
  assert.deepEqual(await drain(page), [{ type: 'scaleChanged', data: 'e_diatonic' }]);

  const healthy = await openPage(browser);
  await healthy.evaluate(() => window.webkit.messageHandlers.chordChanged.postMessage('C'));
  const report = await run(healthy, emit('diagnostic'));
  assert.equal(report.hasWebkit, true);
  assert.equal(report.hasPlugin, true);
  assert.ok(report.queueLen >= 1);
  assert.equal('reinjected' in report, false);
  await page.close();
  await healthy.close();
});

// A replay takes the page's earlier reports of its kind out of the queue in the same script,
// before the value is sent; the other records stay, in order, and the queue works on.
test('a replay first removes the queued reports of its kind', async () => {
  const page = await openPage(browser);
  await settle(page);
  await page.evaluate(() => {
    const post = (type, text) => window.webkit.messageHandlers[type].postMessage(text);
    post('tablatureChanged', 'old 1');
    post('scaleChanged', 'c_diatonic');
    window.__pluginMsgQueue.push({ get type() { throw new Error('no'); }, data: 'x' });
    post('tablatureChanged', 'old 2');
    post('chordChanged', 'C');
  });
  await run(page, emit('replay', 'tablatureChanged', "window.__left = window.__pluginMsgQueue.length;"));
  assert.equal(await page.evaluate(() => window.__left), 3);
  await page.evaluate(() => window.webkit.messageHandlers.tablatureChanged.postMessage('new'));
  assert.deepEqual(await drain(page), [
    { type: 'scaleChanged', data: 'c_diatonic' },
    { type: 'chordChanged', data: 'C' },
    { type: 'tablatureChanged', data: 'new' },
    { type: 'dropped', data: '1' },
  ]);

  // A page without a queue, or with something else in its place, runs the replay all the same.
  await page.evaluate(() => { window.__pluginMsgQueue = 'not a queue'; });
  await run(page, emit('replay', "it's", "window.__replayed = true;"));
  assert.equal(await page.evaluate(() => window.__replayed), true);
  await page.close();
});
