// Benchmark of the desktop application (not a test): run it through bench/gui_bench.sh, which
// provides the X server, the private D-Bus session and port 3080.
//
// (a) The page bridge's round trip: 1,000 calls of a trivial command from the main window's
//     page at http://127.0.0.1:3080, one after the other, against the same calls of a bare
//     QWebChannel object that answers at once (bench/bare_channel) from the same page, in
//     interleaved blocks.
// (b) A command's git runs: one backup_file_pair_diff from the main window (a file against the
//     work tree: 4 git runs) against the same 4 git runs from a shell, interleaved.
// (c) Overlap: 300 backup_file_pair_diff calls at once against 300 one after another, both from
//     the main window, beside the same git runs from a shell, 300 at once against 300 one after
//     another, all interleaved; the application's ratio against the shell's.
// (d) Start-up: from starting the process to the main page's load event, for the application
//     and for a bare Qt WebEngine window (bench/bare_webengine) loading the same page from the
//     same running stand-in server, interleaved; the application starting the stand-in itself
//     is reported beside it.
// (e) Memory: the proportional set size of the application's whole process tree with the main
//     page loaded against the bare window's tree loading the same page; then the tree's growth
//     with each auxiliary window opened in turn against one more bare view of the bare program
//     loading the same page file; interleaved start by start.
// (f) The backup window's list of 10,000 pending files: from the bridge call to the rows drawn,
//     against `git status --porcelain -z` timed by a shell; then a refresh that finds nothing
//     changed against the bridge call of the list alone, interleaved.
// Each comparison prints both medians and their ratio.
//
// Settings (environment): PELLMAR_BIN, BARE_WEBENGINE_BIN, BARE_CHANNEL_BIN, GUI_BENCH_ONLY (a
// comma list of bridge, git, burst, startup, memory, pending; all by default), GUI_BENCH_CALLS (bridge
// calls, 1000), GUI_BENCH_PAIRS (pairs of (b), 15), GUI_BENCH_BURST (calls of (c), 300),
// GUI_BENCH_BURST_PAIRS (pairs of (c), 7), GUI_BENCH_RUNS (start-ups of each kind, 9),
// GUI_BENCH_MEMORY_PAIRS (pairs of (e), 7).
import { execFile, execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import {
  canConnect, cleanUp, demoHome, freePort, sleep, sourceDir, startApp, startStandIn, tempDir, waitFor,
} from '../tests/e2e/harness.mjs';
import { auxPage, call } from '../tests/e2e/pages_support.mjs';

const port = 3080;
const address = `http://127.0.0.1:${port}`;
const bareBinary = process.env.BARE_WEBENGINE_BIN || path.join(sourceDir, 'build', 'bench', 'bare_webengine');
const bareChannelBinary = process.env.BARE_CHANNEL_BIN || path.join(sourceDir, 'build', 'bench', 'bare_channel');
const runs = Number(process.env.GUI_BENCH_RUNS || 9);
const calls = Number(process.env.GUI_BENCH_CALLS || 1000);
const gitPairs = Number(process.env.GUI_BENCH_PAIRS || 15);
const burst = Number(process.env.GUI_BENCH_BURST || 300);
const burstPairs = Number(process.env.GUI_BENCH_BURST_PAIRS || 7);
const memoryPairs = Number(process.env.GUI_BENCH_MEMORY_PAIRS || 7);
const only = (process.env.GUI_BENCH_ONLY || 'bridge,git,burst,startup,memory,pending').split(',');
const pendingFiles = Number(process.env.GUI_BENCH_PENDING_FILES || 10000);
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
function report(what, aName, a, bName, b, goal, format = ms) {
  const ratios = a.map((value, i) => value / b[i]);
  const list = (values) => values.map((v) => v.toFixed(v < 10 ? (v < 1 ? 3 : 1) : 0)).join(', ');
  console.log(`${what}, medians of ${a.length} interleaved pairs:`);
  console.log(`  ${aName.padEnd(40)} ${format(median(a)).padStart(10)}  [${list(a)}]`);
  console.log(`  ${bName.padEnd(40)} ${format(median(b)).padStart(10)}  [${list(b)}]`);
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

/// Starts a bare program (`binary` URL) with the web engine settings of the application's runs
/// and a debugging port of its own; `input` gives it a pipe on its standard input. `stop()` ends
/// it; `loaded(n)` waits until it has printed "loaded" n times.
function startBare(binary, home, { input = false } = {}) {
  return (async () => {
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
    const child = spawn(binary, [address], { env, stdio: [input ? 'pipe' : 'ignore', 'pipe', 'ignore'], detached: true });
    let output = '';
    child.stdout.on('data', (data) => { output += data; });
    const bare = {
      child,
      debugPort,
      started,
      browser: null,
      loaded: (n) => waitFor(() => {
        if (output.includes('load failed')) throw new Error(`a bare view failed to load: ${output}`);
        return output.split('\n').filter((l) => l === 'loaded').length >= n;
      }, `the bare view ${n} to load`, 60000, 20),
      async connect() {
        bare.browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${debugPort}`, defaultViewport: null });
        return bare.browser;
      },
      stop() {
        if (bare.browser) bare.browser.disconnect();
        try { process.kill(-child.pid, 'SIGKILL'); } catch (_) { /* already gone */ }
      },
    };
    return bare;
  })();
}

/// Start-up of the bare web view loading the page of a running stand-in.
async function bareStartUp() {
  const { home, kelHome } = demoHome();
  await runningStandIn(kelHome);
  const bare = await startBare(bareBinary, home);
  try {
    await titledWithoutAttaching(bare.debugPort);
    return startUpSteps(bare.started, await navigationTimes(await pageAt(await bare.connect())));
  } finally {
    bare.stop();
  }
}

// Runs in a page: `count` calls one after the other, through the application's bridge ('app'),
// the bare channel's object ('bare') or its steps of the application's way ('signal', 'worker');
// each call's time, how the calls ended and the whole block's time.
async function callBlock(way, command, count) {
  const invoke = {
    app: (text) => window.__BRIDGE__.core.invoke(text),
    bare: (text) => window.__bareInvoke(text),
    signal: (text) => window.__bareSignal(text, false),
    worker: (text) => window.__bareSignal(text, true),
  }[way];
  const times = [];
  const outcomes = {};
  const begin = performance.now();
  for (let i = 0; i < count; i++) {
    const start = performance.now();
    let outcome = 'answered';
    try {
      await invoke(command);
    } catch (error) {
      outcome = String(error);
    }
    times.push(performance.now() - start);
    outcomes[outcome] = (outcomes[outcome] || 0) + 1;
  }
  return { times, outcomes, total: performance.now() - begin };
}

/// Round trips of the trivial command from the main window's page against the bare channel's
/// object from the same page in the bare program (and its steps of the application's way), all
/// running, in interleaved blocks after a warm-up of each. The page's clock is coarse (0.1 ms), so each block's mean per call is a
/// sample, beside the median of the single calls.
async function bridgeRoundTrips() {
  const { home, kelHome } = demoHome();
  await startStandIn({ kelHome, port });
  const app = await startApp({ home, kelHome });
  const appPage = await app.page(address);
  await loadEnd(appPage);
  const bare = await startBare(bareChannelBinary, home);
  try {
    await bare.loaded(1);
    const barePage = await pageAt(await bare.connect());
    await loadEnd(barePage);
    const sides = ['app', 'bare', 'signal', 'worker'].map((way) => ({ way, page: way === 'app' ? appPage : barePage }));
    for (const side of sides) await side.page.evaluate(callBlock, side.way, trivialCommand, 50);
    const blockSize = 50;
    for (const side of sides) Object.assign(side, { means: [], times: [], outcomes: {} });
    for (let done = 0; done < calls; done += blockSize) {
      for (const side of sides) {
        const block = await side.page.evaluate(callBlock, side.way, trivialCommand, Math.min(blockSize, calls - done));
        side.means.push(block.total / block.times.length);
        side.times.push(...block.times);
        for (const [outcome, n] of Object.entries(block.outcomes)) side.outcomes[outcome] = (side.outcomes[outcome] || 0) + n;
      }
    }
    return sides;
  } finally {
    bare.stop();
  }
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
const pairRuns = ['rev-parse --is-inside-work-tree', 'show HEAD:pair.txt', 'diff --no-color -U0 HEAD -- pair.txt',
  'rev-parse --short HEAD',
].map((args) => `GIT_OPTIONAL_LOCKS=0 LC_ALL=C git -c core.quotepath=false ${args} >/dev/null 2>&1`);
const pairScript = ['start=$EPOCHREALTIME', ...pairRuns, 'end=$EPOCHREALTIME', 'echo "$start $end"'].join('\n');

/// The git runs of `count` such commands from the shell, all at once (each command's runs one
/// after the other in a subshell of its own, as a command's are on its worker) or one after
/// another, timed by the shell.
const burstScript = (count, atOnce) => [
  `pair() {\n${pairRuns.join('\n')}\n}`,
  'start=$EPOCHREALTIME',
  `for ((i = 0; i < ${count}; i++)); do pair${atOnce ? ' &' : ';'} done`,
  'wait',
  'end=$EPOCHREALTIME',
  'echo "$start $end"',
].join('\n');

function runScript(repo, script = pairScript) {
  return new Promise((resolve, reject) => {
    execFile('bash', ['-c', script], { cwd: repo }, (error, stdout) => {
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

/// (c): many calls at once against as many one after another, beside the same git runs from the
/// shell at once and one after another; the application's ratio against the shell's.
async function overlappingCalls() {
  const { page, repo } = await appWithRepo();
  await pairCalls(page, repo, 20, true);
  await runScript(repo, burstScript(20, true));
  const app = { atOnce: [], oneByOne: [] };
  const shell = { atOnce: [], oneByOne: [] };
  for (let i = 0; i < burstPairs; i++) {
    app.atOnce.push(await pairCalls(page, repo, burst, true));
    shell.atOnce.push(await runScript(repo, burstScript(burst, true)));
    app.oneByOne.push(await pairCalls(page, repo, burst, false));
    shell.oneByOne.push(await runScript(repo, burstScript(burst, false)));
  }
  report(`${burst} backup_file_pair_diff calls from the main window`, 'all at once', app.atOnce, 'one after another',
         app.oneByOne, 'the shell\'s ratio below');
  report(`the same git runs of ${burst} calls from bash`, 'all at once', shell.atOnce, 'one after another',
         shell.oneByOne, 'the machine\'s own');
  const ratio = (side) => median(side.atOnce) / median(side.oneByOne);
  const pairs = app.atOnce.map((_, i) => (app.atOnce[i] / app.oneByOne[i]) / (shell.atOnce[i] / shell.oneByOne[i]));
  console.log(`  the application's ratio over the shell's: ${(ratio(app) / ratio(shell)).toFixed(3)} ` +
              `(median of the pairs' ${median(pairs).toFixed(3)}; goal <= 1.10)`);
}

// The auxiliary windows in the order the memory comparison opens them, with their sizes, and how
// the application's pages open each (the main window's page, then the account window's).
const auxWindows = [
  { label: 'account', width: 540, height: 660, open: ({ main }) => call(main, 'open_account') },
  { label: 'toast', width: 400, height: 320, open: ({ main }) => call(main, 'notify_full', { title: '备份完成', body: '1 个文件' }) },
  { label: 'backup', width: 680, height: 720, open: ({ main, folder }) => call(main, 'open_backup', { path: folder }) },
  { label: 'quicksay', width: 460, height: 380, open: ({ account }) => call(account, 'open_quick_say') },
  { label: 'diff', width: 1024, height: 720,
    open: ({ account, folder }) => call(account, 'open_file_diff', { path: folder, file: 'a.txt', from: 'HEAD', to: 'WORKTREE' }) },
];
// How long the memory comparison lets a loaded page settle before it measures.
const memorySettleMs = 1500;

/// The proportional set size (KiB) of the process `root` and all its descendants, from each
/// one's /proc/PID/smaps_rollup; a process that ends meanwhile counts nothing.
function treePss(root) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch (_) { /* ended meanwhile */ }
  }
  let kib = 0;
  const pending = [root];
  while (pending.length) {
    const pid = pending.pop();
    try {
      kib += Number(/^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))[1]);
    } catch (_) { /* ended meanwhile */ }
    pending.push(...(children.get(pid) || []));
  }
  return kib;
}

/// The tree's size (MiB) once it has settled: the median of three readings.
async function settledPss(root) {
  await sleep(memorySettleMs);
  const readings = [];
  for (let i = 0; i < 3; i++) {
    readings.push(treePss(root));
    await sleep(200);
  }
  return median(readings) / 1024;
}

/// The application's tree with its main page loaded, then after each auxiliary window in turn.
async function appMemory() {
  const { home, kelHome } = demoHome();
  await runningStandIn(kelHome);
  const app = await startApp({ home, kelHome });
  const main = await app.page(address);
  await loadEnd(main);
  const sizes = [await settledPss(app.child.pid)];
  const pages = { main, folder: path.join(home, 'workspaces', 'w1') };
  for (const window of auxWindows) {
    const opened = await window.open(pages);
    if (!opened.ok) throw new Error(`opening ${window.label}: ${opened.error}`);
    pages[window.label] = await auxPage(app, window.label);
    sizes.push(await settledPss(app.child.pid));
  }
  return sizes;
}

/// The bare window's tree loading the same page, then after one more bare view per auxiliary
/// window, each loading that window's page file of the same size.
async function bareMemory() {
  const { home, kelHome } = demoHome();
  await runningStandIn(kelHome);
  const bare = await startBare(bareBinary, home, { input: true });
  try {
    await bare.loaded(1);
    await loadEnd(await pageAt(await bare.connect()));
    const sizes = [await settledPss(bare.child.pid)];
    for (const [i, window] of auxWindows.entries()) {
      const url = `file://${path.join(sourceDir, 'dist', window.label)}.html?v=1788025298`;
      bare.child.stdin.write(`${url} ${window.width} ${window.height}\n`);
      await bare.loaded(i + 2);
      // Attached like the application's pages, which the comparison attaches to.
      await waitFor(async () => {
        const target = bare.browser.targets().find((t) => t.type() === 'page' && t.url() === url);
        return target && target.page();
      }, `the bare view of ${window.label}`);
      sizes.push(await settledPss(bare.child.pid));
    }
    return sizes;
  } finally {
    bare.stop();
  }
}

/// (e): the main window's tree against the bare window's, and each auxiliary window's growth
/// against one more bare view, start by start in turn.
async function memory() {
  const app = [];
  const bare = [];
  for (let i = 0; i < memoryPairs; i++) {
    app.push(await step(appMemory));
    bare.push(await step(bareMemory));
  }
  const mib = (value) => `${value.toFixed(1)} MiB`;
  report('process tree Pss with the main page loaded', 'Pellmar, main window', app.map((s) => s[0]),
         'bare Qt WebEngine window', bare.map((s) => s[0]), '<= 1.05', mib);
  for (const [i, window] of auxWindows.entries()) {
    const growth = (sizes) => sizes.map((s) => s[i + 1] - s[i]);
    report(`growth of the tree with the ${window.label} window`, `Pellmar, ${window.label} window`, growth(app),
           'one more bare view', growth(bare), '<= 1.10', mib);
  }
}

/// A repository whose `count` committed files (in folders of 1,000) are all modified, listed as
/// the one workspace of a home of its own.
async function pendingHome(count) {
  const home = tempDir('pending-home');
  const kelHome = path.join(home, '.kel');
  const repo = path.join(home, 'workspaces', 'many');
  fs.mkdirSync(path.join(kelHome, 'storages'), { recursive: true });
  const names = Array.from({ length: count }, (_, i) => `folder-${Math.floor(i / 1000)}/pending-file-${i}.txt`);
  const write = (text) => names.forEach((name) => {
    fs.mkdirSync(path.dirname(path.join(repo, name)), { recursive: true });
    fs.writeFileSync(path.join(repo, name), text);
  });
  const git = (...args) => execFileSync('git', args, { cwd: repo, env: { ...process.env, GIT_CONFIG_NOSYSTEM: '1' } });
  fs.mkdirSync(repo, { recursive: true });
  git('init', '-q', '-b', 'main');
  write('committed\n');
  git('add', '-A');
  git('-c', 'user.name=Bench', '-c', 'user.email=bench@example.invalid', 'commit', '-q', '-m', 'base');
  write('changed\n');
  const workspaces = { many: { path: repo, title: 'many', updatedAt: '2026-01-01' } };
  fs.writeFileSync(path.join(kelHome, 'storages', 'workspace.json'), JSON.stringify({ tables: { workspaces } }));
  return { home, kelHome, repo };
}

// The list as the pending command reads it, with the runner's options and environment, timed by
// the shell itself.
const statusScript = ['start=$EPOCHREALTIME',
  'GIT_OPTIONAL_LOCKS=0 LC_ALL=C git -c core.quotepath=false status --porcelain -z >/dev/null 2>&1',
  'end=$EPOCHREALTIME', 'echo "$start $end"'].join('\n');

/// One reload of the backup window's list, from the call to the next frame after the rows are
/// drawn (ms); `redraw` makes it draw as a first load does, whatever the list held.
function pendingReload(backup, redraw) {
  return backup.evaluate(async (redraw) => {
    if (redraw && typeof pendingLoaded !== 'undefined') pendingLoaded = false;
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const begin = performance.now();
    await refreshPending();
    void document.getElementById('pending-list').offsetHeight;
    await frame();
    return performance.now() - begin;
  }, redraw);
}

/// The list's bridge call alone, its answer parsed (ms).
function pendingCall(backup, repo) {
  return backup.evaluate(async (path) => {
    const begin = performance.now();
    JSON.parse(await window.__BRIDGE__.core.invoke('backup_pending', { path }));
    return performance.now() - begin;
  }, repo);
}

/// (f): the backup window's list of many pending files.
async function pendingList() {
  const { home, kelHome, repo } = await pendingHome(pendingFiles);
  await startStandIn({ kelHome, port });
  const app = await startApp({ home, kelHome });
  const main = await app.page(address);
  await loadEnd(main);
  const opened = await call(main, 'open_backup', { path: repo, view: 'commit' });
  if (!opened.ok) throw new Error('open_backup: ' + opened.error);
  const backup = await auxPage(app, 'backup');
  await waitFor(() => backup.evaluate((n) => document.getElementById('pending-summary').textContent.endsWith(`共有 ${n} 个文件`),
                                      pendingFiles),
                `the backup window's ${pendingFiles} rows`, 120000);
  for (let i = 0; i < 3; i++) {
    await pendingReload(backup, true);
    await runScript(repo, statusScript);
  }
  const drawn = [];
  const shell = [];
  const unchanged = [];
  const bare = [];
  for (let i = 0; i < gitPairs; i++) {
    drawn.push(await pendingReload(backup, true));
    shell.push(await runScript(repo, statusScript));
  }
  for (let i = 0; i < gitPairs; i++) {
    unchanged.push(await pendingReload(backup, false));
    bare.push(await pendingCall(backup, repo));
  }
  report(`the backup window's list of ${pendingFiles} pending files`, 'bridge call to rows drawn', drawn,
         'git status --porcelain -z from bash', shell, '<= 3');
  report('a reload that changes nothing', 'reload, nothing redrawn', unchanged, 'the bridge call alone', bare,
         'the page\'s own part <= 100 ms');
  console.log(`  the page's own part: ${ms(median(unchanged) - median(bare))} (difference of the medians)`);
}

async function attempt(work) {
  try {
    return await work();
  } finally {
    await cleanUp();
    await portFree();
    // The processes just ended are still being torn down by the system.
    await sleep(settleMs);
  }
}

/// Runs one measurement with its processes, ending them after it. On the shared machine a start
/// of the web engine now and then does not come up within its minute: such a measurement is
/// repeated once and said so, and counted in the output.
async function step(work) {
  try {
    return await attempt(work);
  } catch (error) {
    console.log(`  (a measurement failed and is repeated: ${String(error.message).split('\n')[0]})`);
    return attempt(work);
  }
}

async function main() {
  if ((only.includes('startup') || only.includes('memory')) && !fs.existsSync(bareBinary)) {
    throw new Error(`${bareBinary} is missing: build the target bare_webengine`);
  }
  if (only.includes('bridge') && !fs.existsSync(bareChannelBinary)) {
    throw new Error(`${bareChannelBinary} is missing: build the target bare_channel`);
  }
  await portFree();

  if (only.includes('bridge')) {
    const [app, bare, signal, worker] = await step(bridgeRoundTrips);
    report(`bridge round trip, the mean per call of each block of 50 (${app.times.length} calls each)`,
           `Pellmar, from the main window`, app.means, 'bare QWebChannel object, same page', bare.means,
           '<= 1.15');
    for (const [name, side] of [['Pellmar', app], ['bare channel', bare]]) {
      console.log(`  ${name.padEnd(13)} single calls: median ${ms(median(side.times))}, ` +
                  `95th percentile ${ms(percentile(side.times, 0.95))}, min ${ms(Math.min(...side.times))}; ` +
                  `outcomes ${JSON.stringify(side.outcomes)}`);
    }
    console.log(`  ratio of the single calls' medians ${(median(app.times) / median(bare.times)).toFixed(3)}`);
    console.log('  steps of the application\'s way in the bare program (median of the block means; ratio to the bare object):');
    for (const [name, side] of [['the answer by a signal', signal], ['made on a worker thread, then by a signal', worker]]) {
      console.log(`    ${name.padEnd(44)} ${ms(median(side.means))}  ${(median(side.means) / median(bare.means)).toFixed(3)}`);
    }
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
  if (only.includes('memory')) await memory();
  if (only.includes('pending')) await step(pendingList);
}

main().then(() => process.exit(0), async (error) => {
  console.error(error);
  await cleanUp();
  process.exit(1);
});
