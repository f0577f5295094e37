// Shared set-up of the page tests: Debian's Chromium driven by playwright-core, pages served
// from memory under one fixed origin, and the program's own script texts from
// kestrune_emit_scripts.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch (error) {
  throw new Error('playwright-core is missing: run tests/page/setup.sh first', { cause: error });
}

export const origin = 'http://kestrune.test';
const chromiumPath = '/usr/bin/chromium';

const emitTool = process.env.KESTRUNE_EMIT_SCRIPTS;
if (!emitTool || !existsSync(emitTool)) {
  throw new Error('KESTRUNE_EMIT_SCRIPTS must name the built kestrune_emit_scripts program (run through ctest)');
}

// The script text that the program builds; null when the program would send none.
export function emit(kind, ...args) {
  try {
    return execFileSync(emitTool, [kind, ...args.map(String)], { encoding: 'utf8' });
  } catch (error) {
    if (error.status === 3) return null;
    throw error;
  }
}

const pageBodies = new Map([
  ['/index.html', '<!doctype html><html><body><h1>first</h1><a href="/second.html">next</a></body></html>'],
  ['/second.html', '<!doctype html><html><body><h1>second</h1></body></html>'],
]);

// One browser per test file, with a fresh profile that is removed afterwards.
export async function startBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'kestrune-page-tests-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  await context.route('**/*', (route) => {
    const url = new URL(route.request().url());
    const body = url.origin === origin ? pageBodies.get(url.pathname) : undefined;
    if (body === undefined) return route.fulfill({ status: 404, body: '' });
    return route.fulfill({ status: 200, contentType: 'text/html', body });
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Chromium offers Web MIDI only to secure origins, so the test origin has none, like the
// program's web view. A stand-in shows how the init script treats a browser that has one.
const nativeWebMidi = 'Navigator.prototype.requestMIDIAccess = function () { return Promise.reject(new Error()); };';

// A new page, optionally with the program's init script in every document, loaded at
// /index.html. Console lines are collected in page.consoleLines.
export async function openPage(browser, { initScript = true, webMidi = false } = {}) {
  const page = await browser.context.newPage();
  page.consoleLines = [];
  page.on('console', (message) => page.consoleLines.push(message.text()));
  if (webMidi) await page.addInitScript(nativeWebMidi);
  if (initScript) await page.addInitScript(emit('init'));
  await page.goto(`${origin}/index.html`);
  return page;
}

// Runs a script the way the web view does: as a program in the page's global scope; the
// value of its last expression statement comes back through JSON, as the program gets it.
export async function run(page, script) {
  if (typeof script !== 'string') throw new Error('no script to run');
  const json = await page.evaluate((source) => JSON.stringify((0, eval)(source)), script);
  return json === undefined ? undefined : JSON.parse(json);
}

// The program's poll: runs the drain script and returns the records it collected.
export function drain(page) {
  return run(page, emit('drain'));
}

// Waits until the page has queued its "loaded" record, then empties the queue.
export async function settle(page) {
  await page.waitForFunction(() => window.__pluginPageLoaded === true);
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  return drain(page);
}

// Records the page's events of the given names, with their details, in window.__events,
// which each call empties.
export function recordEvents(page, names) {
  return page.evaluate((eventNames) => {
    window.__events = [];
    window.__recorded = window.__recorded || new Set();
    for (const name of eventNames.filter((n) => !window.__recorded.has(n))) {
      window.__recorded.add(name);
      window.addEventListener(name, (event) => window.__events.push({ name, detail: event.detail }));
    }
  }, names);
}

export function recordedEvents(page) {
  return page.evaluate(() => window.__events);
}
