// Benchmark of the desktop application (not a test): run it through bench/gui_bench.sh, which
// provides the X server, the private D-Bus session and port 3080.
//
// (a) The page bridge's round trip: 1,000 calls of a trivial command from the main window's
//     page at http://127.0.0.1:3080, one after the other; mean and median.
// (b) Start-up: from starting the process to the main page's load event, for the application
//     and for a bare Qt WebEngine window (bench/bare_webengine) loading the same page from the
//     same running stand-in server; the ratio of the medians. The application starting the
//     stand-in itself is reported beside it.
//
// Settings (environment): PELLMAR_BIN, BARE_WEBENGINE_BIN, GUI_BENCH_RUNS (start-ups of each
// kind, 5), GUI_BENCH_CALLS (bridge calls, 1000).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import {
  canConnect, cleanUp, demoHome, freePort, sourceDir, startApp, startStandIn, waitFor,
} from '../tests/e2e/harness.mjs';

const port = 3080;
const address = `http://127.0.0.1:${port}`;
const bareBinary = process.env.BARE_WEBENGINE_BIN || path.join(sourceDir, 'build', 'bench', 'bare_webengine');
const runs = Number(process.env.GUI_BENCH_RUNS || 5);
const calls = Number(process.env.GUI_BENCH_CALLS || 1000);
// Allowed from the main window at this address, answered at once, and changes nothing.
const trivialCommand = 'toast_take_payload';

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}
const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];
const ms = (value) => `${value.toFixed(value < 10 ? 3 : 1)} ms`;

/// The wall-clock time (ms since 1970) at which the page's load event ended.
async function loadEnd(page) {
  return waitFor(() => page.evaluate(() => {
    const [entry] = performance.getEntriesByType('navigation');
    return entry && entry.loadEventEnd > 0 ? performance.timeOrigin + entry.loadEventEnd : 0;
  }), 'the main page to load', 60000);
}

/// The page at the stand-in's address among the targets of the browser at this debugging port.
async function pageAt(browser) {
  return waitFor(async () => {
    for (const target of browser.targets()) {
      if (target.type() === 'page' && target.url().startsWith(address)) return target.page();
    }
    return null;
  }, `a page at ${address}`, 60000);
}

async function portFree() {
  await waitFor(async () => !(await canConnect(port)), `port ${port} to be free`);
}

/// Start-up of the application: from starting it to its main page's load event.
async function appStartUp({ standIn }) {
  const { home, kelHome } = demoHome();
  if (standIn) await startStandIn({ kelHome, port });
  const started = Date.now();
  const app = await startApp({ home, kelHome });
  const page = await app.page(address);
  return (await loadEnd(page)) - started;
}

/// Start-up of the bare web view loading the page of a running stand-in.
async function bareStartUp() {
  const { home, kelHome } = demoHome();
  await startStandIn({ kelHome, port });
  const debugPort = await freePort();
  const env = {
    ...process.env,
    HOME: home,
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}`,
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
    QT_QPA_PLATFORM: 'xcb',
  };
  const started = Date.now();
  const child = spawn(bareBinary, [address], { env, stdio: 'ignore', detached: true });
  let browser;
  try {
    await waitFor(() => canConnect(debugPort), 'the bare web view\'s debugging port', 60000);
    browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${debugPort}`, defaultViewport: null });
    return (await loadEnd(await pageAt(browser))) - started;
  } finally {
    if (browser) browser.disconnect();
    try { process.kill(-child.pid, 'SIGKILL'); } catch (_) { /* already gone */ }
  }
}

/// Round trips of the trivial command from the main window's page, after a short warm-up.
async function bridgeRoundTrips() {
  const { home, kelHome } = demoHome();
  await startStandIn({ kelHome, port });
  const app = await startApp({ home, kelHome });
  const page = await app.page(address);
  await loadEnd(page);
  return page.evaluate(async (command, count) => {
    const invoke = window.__BRIDGE__.core.invoke;
    const once = async () => {
      const begin = performance.now();
      let outcome = 'answered';
      try {
        await invoke(command);
      } catch (error) {
        outcome = String(error);
      }
      return { time: performance.now() - begin, outcome };
    };
    for (let i = 0; i < 50; i++) await once();
    const times = [];
    const outcomes = {};
    const begin = performance.now();
    for (let i = 0; i < count; i++) {
      const { time, outcome } = await once();
      times.push(time);
      outcomes[outcome] = (outcomes[outcome] || 0) + 1;
    }
    // The page's clock is coarse (0.1 ms): the whole run gives the finer mean.
    return { times, outcomes, total: performance.now() - begin };
  }, trivialCommand, calls);
}

async function step(work) {
  try {
    return await work();
  } finally {
    await cleanUp();
    await portFree();
  }
}

async function main() {
  if (!fs.existsSync(bareBinary)) throw new Error(`${bareBinary} is missing: build the target bare_webengine`);
  await portFree();

  const bridge = await step(bridgeRoundTrips);
  console.log(`bridge round trip of ${trivialCommand}, ${bridge.times.length} calls from the main window:`);
  console.log(`  mean ${ms(bridge.total / bridge.times.length)} (whole run), median ${ms(median(bridge.times))}, ` +
              `95th percentile ${ms(percentile(bridge.times, 0.95))}, min ${ms(Math.min(...bridge.times))}`);
  console.log(`  outcomes: ${JSON.stringify(bridge.outcomes)}`);

  const app = [];
  const bare = [];
  const cold = [];
  for (let i = 0; i < runs; i++) {
    app.push(await step(() => appStartUp({ standIn: true })));
    bare.push(await step(bareStartUp));
    cold.push(await step(() => appStartUp({ standIn: false })));
  }
  const list = (values) => values.map((v) => v.toFixed(0)).join(', ');
  console.log(`start to main page loaded, ${runs} runs each (ms):`);
  console.log(`  Pellmar, server already running:   median ${ms(median(app))}  [${list(app)}]`);
  console.log(`  bare Qt WebEngine window:          median ${ms(median(bare))}  [${list(bare)}]`);
  console.log(`  Pellmar, starting the server:      median ${ms(median(cold))}  [${list(cold)}]`);
  console.log(`  ratio Pellmar / bare: ${(median(app) / median(bare)).toFixed(2)} ` +
              `(starting the server: ${(median(cold) / median(bare)).toFixed(2)})`);
}

main().then(() => process.exit(0), async (error) => {
  console.error(error);
  await cleanUp();
  process.exit(1);
});
