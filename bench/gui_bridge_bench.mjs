// Benchmark of the desktop application (not a test): run it through bench/gui_bench.sh, which
// provides the X server, the private D-Bus session and port 3080.
//
// (a) The page bridge's round trip: 1,000 calls of a trivial command from the main window's
//     page at http://127.0.0.1:3080, one after the other; mean and median.
// (b) A command's git runs: one backup_file_pair_diff from the main window (a file against the
//     work tree: 4 git runs) against the same 4 git runs from a shell, interleaved.
// (c) Overlap: 300 backup_file_pair_diff calls at once against 300 one after another, both from
//     the main window, interleaved.
// (d) Start-up: from starting the process to the main page's load event, for the application
//     and for a bare Qt WebEngine window (bench/bare_webengine) loading the same page from the
//     same running stand-in server, interleaved; the application starting the stand-in itself
//     is reported beside it.
// Each comparison prints both medians and their ratio.
//
// Settings (environment): PELLMAR_BIN, BARE_WEBENGINE_BIN, GUI_BENCH_ONLY (a comma list of
// bridge, git, burst, startup; all by default), GUI_BENCH_CALLS (bridge calls, 1000),
// GUI_BENCH_PAIRS (pairs of (b), 15), GUI_BENCH_BURST (calls of (c), 300), GUI_BENCH_BURST_PAIRS
// (pairs of (c), 7), GUI_BENCH_RUNS (start-ups of each kind, 9).
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import {
  canConnect, cleanUp, demoHome, freePort, sleep, sourceDir, startApp, startStandIn, tempDir, waitFor,
} from '../tests/e2e/harness.mjs';

const port = 3080;
const address = `http://127.0.0.1:${port}`;
const bareBinary = process.env.BARE_WEBENGINE_BIN || path.join(sourceDir, 'build', 'bench', 'bare_webengine');
const runs = Number(process.env.GUI_BENCH_RUNS || 9);
const calls = Number(process.env.GUI_BENCH_CALLS || 1000);
const gitPairs = Number(process.env.GUI_BENCH_PAIRS || 15);
const burst = Number(process.env.GUI_BENCH_BURST || 300);
const burstPairs = Number(process.env.GUI_BENCH_BURST_PAIRS || 7);
const only = (process.env.GUI_BENCH_ONLY || 'bridge,git,burst,startup').split(',');
// Allowed from the main window at this address, answered at once, and changes nothing.
const trivialCommand = 'toast_take_payload';
// The title of the stand-in server's main page.
const standInTitle = 'Kelderon (stand-in)';
// How long a start-up waits for the machine to settle after the processes of the one before
// have ended, and after its stand-in server has started.
const settleMs = 300;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}
const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];
const ms = (value) => `${value.toFixed(value < 10 ? 3 : 1)} ms`;

/// Prints both sides' medians and the ratio of the medians (and the median of the pairs' own
/// ratios) of a comparison whose sides ran in turn.
function report(what, aName, a, bName, b, goal) {
  const ratios = a.map((value, i) => value / b[i]);
  const list = (values) => values.map((v) => v.toFixed(v < 10 ? 1 : 0)).join(', ');
  console.log(`${what}, medians of ${a.length} interleaved pairs:`);
  console.log(`  ${aName.padEnd(40)} ${ms(median(a)).padStart(10)}  [${list(a)}]`);
  console.log(`  ${bName.padEnd(40)} ${ms(median(b)).padStart(10)}  [${list(b)}]`);
  console.log(`  ratio ${(median(a) / median(b)).toFixed(3)} (median of the pairs' ratios ` +
              `${median(ratios).toFixed(3)}; goal ${goal})`);
}

/// The wall-clock time (ms since 1970) at which the page's load event ended.
async function loadEnd(page) {
  return (await navigationTimes(page)).load;
}

/// The wall-clock times (ms since 1970) of the page's navigation start, response end and load
/// event end, once it has loaded.
async function navigationTimes(page) {
  return waitFor(() => page.evaluate(() => {
    const [entry] = performance.getEntriesByType('navigation');
    if (!entry || entry.loadEventEnd <= 0) return 0;
    const at = (time) => performance.timeOrigin + time;
    return { navigation: performance.timeOrigin, response: at(entry.responseEnd), load: at(entry.loadEventEnd) };
  }), 'the main page to load', 60000);
}

/// The steps of one start-up, in ms from starting the process: `lines` holds when each of the
/// application's console lines came.
function startUpSteps(started, times, lines = {}) {
  return { ...lines, navigation: times.navigation - started, response: times.response - started, load: times.load - started };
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

/// Waits until the browser at this debugging port lists a page at the stand-in's address that
/// has its title, asking only the port's target list. A debugger that attaches to the browser
/// earlier holds every page created after it until the debugger lets it run, and would be counted
/// in the start-up of a window that creates its page late.
async function titledWithoutAttaching(debugPort) {
  await waitFor(async () => {
    const response = await fetch(`http://127.0.0.1:${debugPort}/json/list`);
    const targets = await response.json();
    return targets.some((t) => t.type === 'page' && t.url.startsWith(address) && t.title === standInTitle);
  }, 'the main page\'s title', 60000, 10);
}

async function portFree() {
  await waitFor(async () => !(await canConnect(port)), `port ${port} to be free`);
}

/// A stand-in that runs as a server the user started a while ago: its page asked for once, and
/// the start of its process over.
async function runningStandIn(kelHome) {
  await startStandIn({ kelHome, port });
  await (await fetch(address)).text();
  await sleep(settleMs);
}

/// Start-up of the application: from starting it to its main page's load event.
async function appStartUp({ standIn }) {
  const { home, kelHome } = demoHome();
  if (standIn) await runningStandIn(kelHome);
  const started = Date.now();
  const app = await startApp({ home, kelHome });
  // When the server check reported (reused, spawned) and when the wait ended.
  const lines = {};
  app.child.stdout.on('data', (data) => {
    const text = String(data);
    for (const [step, marker] of [['server found', 'already running'], ['server spawned', 'spawned kel'], ['server up', 'kel is up']]) {
      if (text.includes(marker) && !(step in lines)) lines[step] = Date.now() - started;
    }
  });
  await titledWithoutAttaching(app.debugPort);
  const page = await app.page(address);
  return startUpSteps(started, await navigationTimes(page), lines);
}

/// Start-up of the bare web view loading the page of a running stand-in.
async function bareStartUp() {
  const { home, kelHome } = demoHome();
  await runningStandIn(kelHome);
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
    await titledWithoutAttaching(debugPort);
    browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${debugPort}`, defaultViewport: null });
    return startUpSteps(started, await navigationTimes(await pageAt(browser)));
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

/// A repository with a 400-line file committed and changed in the work tree (every tenth line).
function pairRepo() {
  const repo = tempDir('pair-repo');
  const git = (...args) => new Promise((resolve, reject) => {
    execFile('git', args, { cwd: repo, env: { ...process.env, GIT_CONFIG_NOSYSTEM: '1' } },
             (error) => (error ? reject(error) : resolve()));
  });
  const lines = (changed) => Array.from({ length: 400 }, (_, i) =>
    (changed && i % 10 === 9 ? `changed ${i}` : `line ${i} of the file pair`)).join('\n') + '\n';
  return (async () => {
    await git('init', '-q', '-b', 'main');
    fs.writeFileSync(path.join(repo, 'pair.txt'), lines(false));
    await git('add', 'pair.txt');
    await git('-c', 'user.name=Bench', '-c', 'user.email=bench@example.invalid', 'commit', '-q', '-m', 'base');
    fs.writeFileSync(path.join(repo, 'pair.txt'), lines(true));
    return repo;
  })();
}

// The git runs of one backup_file_pair_diff against the work tree, with the runner's options
// and environment, each one's output read by the shell (into /dev/null). The shell times them
// itself (bash's clock, without a process of its own), so that starting the shell from here is
// not counted on its side.
const pairScript = [
  'start=$EPOCHREALTIME',
  ...['rev-parse --is-inside-work-tree', 'show HEAD:pair.txt', 'diff --no-color -U0 HEAD -- pair.txt',
    'rev-parse --short HEAD',
  ].map((args) => `GIT_OPTIONAL_LOCKS=0 LC_ALL=C git -c core.quotepath=false ${args} >/dev/null 2>&1`),
  'end=$EPOCHREALTIME',
  'echo "$start $end"',
].join('\n');

function runScript(repo) {
  return new Promise((resolve, reject) => {
    execFile('bash', ['-c', pairScript], { cwd: repo }, (error, stdout) => {
      if (error) return reject(error);
      const [start, end] = stdout.trim().split(' ').map((t) => Number(t.replace(',', '.')));
      resolve((end - start) * 1000);
    });
  });
}

/// The main window's page of a running application, loaded, and a repository for the pair view.
async function appWithRepo() {
  const { home, kelHome } = demoHome();
  await startStandIn({ kelHome, port });
  const repo = await pairRepo();
  const app = await startApp({ home, kelHome });
  const page = await app.page(address);
  await loadEnd(page);
  return { page, repo };
}

/// `count` calls of backup_file_pair_diff from the page, all at once or one after the other;
/// the page's own time for all of them (ms).
function pairCalls(page, repo, count, atOnce) {
  return page.evaluate(async (args, count, atOnce) => {
    const invoke = window.__BRIDGE__.core.invoke;
    const call = async () => {
      const view = JSON.parse(await invoke('backup_file_pair_diff', args));
      if (view.hunks.length !== 40) throw new Error(`unexpected view: ${view.hunks.length} hunks`);
    };
    const begin = performance.now();
    if (atOnce) {
      await Promise.all(Array.from({ length: count }, call));
    } else {
      for (let i = 0; i < count; i++) await call();
    }
    return performance.now() - begin;
  }, { path: repo, file: 'pair.txt', from: 'HEAD', to: 'WORKTREE' }, count, atOnce);
}

/// (b): one command's git runs from the main window against the same runs from a shell.
async function commandGitRuns() {
  const { page, repo } = await appWithRepo();
  for (let i = 0; i < 5; i++) {
    await pairCalls(page, repo, 1, false);
    await runScript(repo);
  }
  const command = [];
  const script = [];
  for (let i = 0; i < gitPairs; i++) {
    command.push(await pairCalls(page, repo, 1, false));
    script.push(await runScript(repo));
  }
  report('one backup_file_pair_diff (4 git runs)', 'from the main window', command, 'the same git runs from bash', script,
         '<= 1.10');
}

/// (c): many calls at once against as many one after another.
async function overlappingCalls() {
  const { page, repo } = await appWithRepo();
  await pairCalls(page, repo, 20, true);
  const atOnce = [];
  const oneByOne = [];
  for (let i = 0; i < burstPairs; i++) {
    atOnce.push(await pairCalls(page, repo, burst, true));
    oneByOne.push(await pairCalls(page, repo, burst, false));
  }
  report(`${burst} backup_file_pair_diff calls from the main window`, 'all at once', atOnce, 'one after another',
         oneByOne, '<= 0.25 on 8 cores');
}

async function step(work) {
  try {
    return await work();
  } finally {
    await cleanUp();
    await portFree();
    // The processes just ended are still being torn down by the system.
    await sleep(settleMs);
  }
}

async function main() {
  if (only.includes('startup') && !fs.existsSync(bareBinary)) {
    throw new Error(`${bareBinary} is missing: build the target bare_webengine`);
  }
  await portFree();

  if (only.includes('bridge')) {
    const bridge = await step(bridgeRoundTrips);
    console.log(`bridge round trip of ${trivialCommand}, ${bridge.times.length} calls from the main window:`);
    console.log(`  mean ${ms(bridge.total / bridge.times.length)} (whole run), median ${ms(median(bridge.times))}, ` +
                `95th percentile ${ms(percentile(bridge.times, 0.95))}, min ${ms(Math.min(...bridge.times))}`);
    console.log(`  outcomes: ${JSON.stringify(bridge.outcomes)}`);
  }
  if (only.includes('git')) await step(commandGitRuns);
  if (only.includes('burst')) await step(overlappingCalls);

  if (only.includes('startup')) {
    const app = [];
    const bare = [];
    const cold = [];
    for (let i = 0; i < runs; i++) {
      app.push(await step(() => appStartUp({ standIn: true })));
      bare.push(await step(bareStartUp));
      cold.push(await step(() => appStartUp({ standIn: false })));
    }
    const load = (steps) => steps.map((s) => s.load);
    report('start to main page loaded', 'Pellmar, server already running', load(app), 'bare Qt WebEngine window', load(bare),
           '<= 1.05');
    const list = (values) => values.map((v) => v.toFixed(0)).join(', ');
    console.log(`  Pellmar, starting the server:       median ${ms(median(load(cold)))}  [${list(load(cold))}]` +
                ` (${(median(load(cold)) / median(load(bare))).toFixed(2)} of the bare window)`);
    console.log('  steps, median ms from the process start:');
    for (const [name, steps] of [['server already running', app], ['bare window', bare], ['starting the server', cold]]) {
      const names = Object.keys(steps[0]).filter((key) => steps.every((s) => key in s));
      console.log(`    ${name.padEnd(24)} ` + names.map((key) => `${key} ${median(steps.map((s) => s[key])).toFixed(0)}`).join(', '));
    }
  }
}

main().then(() => process.exit(0), async (error) => {
  console.error(error);
  await cleanUp();
  process.exit(1);
});
