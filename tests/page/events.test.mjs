// The program's events into the page, the restore scripts, the port list and the build badge,
// each with the exact text that the program builds.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser, openPage, run, settle, emit, recordEvents, recordedEvents } from './harness.mjs';

let browser;
let page;
before(async () => {
  browser = await startBrowser();
  page = await openPage(browser);
  await settle(page);
});
after(async () => { await browser.close(); });

const eventNames = ['setScale', 'setChord', 'setBpm', 'selectSketchpadNode', 'setMidiOutputs',
  'setNextChordSettings', 'setTablature', 'showKnownIssues'];

// Runs the program's script for these arguments and returns the events the page received.
async function eventsOf(kind, ...args) {
  await recordEvents(page, eventNames);
  const script = emit(kind, ...args);
  assert.notEqual(script, null, `${kind} builds a script`);
  await run(page, script);
  return recordedEvents(page);
}

const hostileTexts = [
  "it's",
  'back\\slash \\\' \\\\',
  'line\nbreak\r\nand\rcarriage',
  'separators \u2028 and \u2029',
  '"double" </script> ${x} `tick`',
  'caf\u00e9 \u266f \u{1F3B5}',
];
const kilobyteName = "x'\\\n".repeat(256);

test('scale, chord, tempo and node events carry their values', async () => {
  assert.deepEqual(await eventsOf('set-scale', 'fs_harmonic_minor'), [{ name: 'setScale', detail: { scale: 'fs_harmonic_minor' } }]);
  assert.deepEqual(await eventsOf('set-chord', 'Cmaj7'), [{ name: 'setChord', detail: { chordName: 'Cmaj7' } }]);
  assert.deepEqual(await eventsOf('set-bpm', '120'), [{ name: 'setBpm', detail: { bpm: 120 } }]);
  assert.deepEqual(await eventsOf('set-bpm', '93.456'), [{ name: 'setBpm', detail: { bpm: 93.46 } }]);
  assert.deepEqual(await eventsOf('select-sketchpad-node', '3', 'node-1'),
                   [{ name: 'selectSketchpadNode', detail: { nodeId: 'node-1', index: 3 } }]);

  assert.deepEqual(await eventsOf('pending-scale', 'octatonic_2'), [{ name: 'setScale', detail: { scale: 'octatonic_2' } }]);
  assert.equal(await page.evaluate(() => window.__pendingScale), 'octatonic_2');
});

test('hostile names arrive unchanged', async () => {
  for (const text of hostileTexts) {
    assert.deepEqual(await eventsOf('set-chord', text), [{ name: 'setChord', detail: { chordName: text } }]);
    assert.deepEqual(await eventsOf('set-scale', text), [{ name: 'setScale', detail: { scale: text } }]);
    assert.deepEqual(await eventsOf('pending-scale', text), [{ name: 'setScale', detail: { scale: text } }]);
    assert.equal(await page.evaluate(() => window.__pendingScale), text);
  }
  for (const text of [...hostileTexts, kilobyteName]) {
    assert.deepEqual(await eventsOf('select-sketchpad-node', '0', text),
                     [{ name: 'selectSketchpadNode', detail: { nodeId: text, index: 0 } }]);
  }
});

test('the longest chord name that fits arrives; a longer one is not sent', async () => {
  const longest = 'c'.repeat(431);
  assert.deepEqual(await eventsOf('set-chord', longest), [{ name: 'setChord', detail: { chordName: longest } }]);
  assert.equal(emit('set-chord', 'c'.repeat(432)), null);
  assert.equal(emit('set-scale', 's'.repeat(436)), null);
});

test('restore scripts replay the stored values where the watchers found them', async () => {
  const outputs = [{ type: 'note', port: "it's \\ \u2028", channel: 0 }];
  assert.deepEqual(await eventsOf('restore-midi-outputs', JSON.stringify(outputs)),
                   [{ name: 'setMidiOutputs', detail: { midiOutputs: outputs } }]);

  const settings = { mode: 'random', weights: [1, 2] };
  assert.deepEqual(await eventsOf('restore-next-chord-settings', JSON.stringify(settings)),
                   [{ name: 'setNextChordSettings', detail: settings }]);

  const tablature = [[0, 2, [3, 'x']], []];
  assert.deepEqual(await eventsOf('restore-tablature', JSON.stringify(tablature)),
                   [{ name: 'setTablature', detail: { tablature } }]);
  assert.deepEqual(await page.evaluate(() => window.__pendingTablature), tablature);
  assert.ok(page.consoleLines.some((line) => line.startsWith('[Plugin] Restoring tablature:')));

  assert.equal(emit('restore-tablature', '[1]; window.__owned = true'), null, 'code is never sent');
});

test('a restore whose dispatch throws logs its error line', async () => {
  page.consoleLines.length = 0;
  await page.evaluate(() => { window.__savedCustomEvent = window.CustomEvent; window.CustomEvent = undefined; });
  await run(page, emit('restore-next-chord-settings', '{}'));
  await page.evaluate(() => { window.CustomEvent = window.__savedCustomEvent; });
  assert.ok(page.consoleLines.some((line) => line.startsWith('[Plugin] Error restoring next chord settings:')));
});

test('the port list reaches the polyfill unchanged, names with quotes included', async () => {
  const ports = [{ id: 'port\\1', name: "Bob's \"Synth\"\n2" }, { id: 'long', name: kilobyteName }];
  const listText = JSON.stringify(ports);
  await page.evaluate(async () => {
    const access = await navigator.requestMIDIAccess();
    window.__stateChanges = 0;
    access.onstatechange = () => { window.__stateChanges += 1; };
    const original = window.__updateMidiPorts;
    window.__receivedLists = [];
    window.__updateMidiPorts = (text) => { window.__receivedLists.push(text); original(text); };
  });
  await run(page, emit('midi-ports', listText));
  const state = await page.evaluate(async () => {
    const access = await navigator.requestMIDIAccess();
    return {
      lists: window.__receivedLists,
      outputs: [...access.outputs.values()].map((output) => [output.id, output.name]),
      stateChanges: window.__stateChanges,
    };
  });
  assert.deepEqual(state, { lists: [listText], outputs: ports.map((port) => [port.id, port.name]), stateChanges: 1 });
});

test('the build badge is added once and announces clicks', async () => {
  const badge = emit('build-badge', 'Apr  6 2026 20:16:23');
  await run(page, badge);
  await run(page, badge);
  await recordEvents(page, eventNames);
  const state = await page.evaluate(() => {
    const badges = document.querySelectorAll('#plugin-build-info');
    badges[0].click();
    return { count: badges.length, text: badges[0].textContent, position: getComputedStyle(badges[0]).position };
  });
  assert.deepEqual(state, { count: 1, text: 'v1.1.4 | Apr  6 2026 20:16:23', position: 'fixed' });
  assert.deepEqual(await recordedEvents(page), [{ name: 'showKnownIssues', detail: null }]);
  assert.equal(page.consoleLines.filter((line) => line === '[Plugin] Build info injected').length, 1);
});
