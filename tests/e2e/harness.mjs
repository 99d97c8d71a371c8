// Helpers of the end-to-end tests: temporary homes, the stand-in agent server, the session's
// desktop services, the built application with its web views' remote debugging port, and
// puppeteer-core connected to it.
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';
import doubles from '../pages/doubles.js';

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = path.resolve(here, '..', '..');
export const standInDir = path.join(sourceDir, 'tests', 'fixtures', 'agent-server');
export const appBinary = process.env.PELLMAR_BIN || path.join(sourceDir, 'build', 'Pellmar');
const cleanups = [];

/// Runs every registered clean-up (last first); call it in an `after` hook.
export async function cleanUp() {
  while (cleanups.length) {
    try {
      await cleanups.pop()();
    } catch (_) { /* clean-up goes on */ }
  }
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/// Polls `probe` until it returns a truthy value. Without a `timeout` it waits as long as that
/// takes, whatever the machine's speed (the test's own time limit ends a wait that never ends),
/// and says every 20 s what it still waits for; with one, it fails after `timeout` ms naming
/// `what`, for a bound that is itself what the test checks.
/// Deadlines and elapsed times in these tests are read from the monotonic clock
/// (`performance.now()`): a step of the wall clock must not end a wait early or late.
export async function waitFor(probe, what, timeout = Infinity, interval = 100) {
  const start = performance.now();
  let noted = start;
  let last;
  while (performance.now() - start < timeout) {
    try {
      last = await probe();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (performance.now() - noted >= 20000) {
      noted = performance.now();
      console.error(`still waiting for ${what} after ${Math.round((noted - start) / 1000)} s (last: ${last})`);
    }
    await sleep(interval);
  }
  throw new Error(`timed out waiting for ${what} (last: ${last})`);
}

export function tempDir(prefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `pellmar-e2e-${prefix}-`));
  cleanups.push(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

/// A port that nothing listens on now (the page tests' helper, one for both kinds of test).
export const { freePort } = doubles;

export function pidAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code === 'EPERM';
  }
}

/// True when the process has ended: gone, or a zombie that its new parent has yet to reap (a
/// process whose parent was killed is reaped by whoever adopts it).
export function processEnded(pid) {
  if (!pidAlive(pid)) return true;
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) === 'Z';
  } catch {
    return true;
  }
}

function killGroup(pid) {
  try {
    process.kill(-pid, 'SIGKILL');
  } catch (_) { /* already gone */ }
}

/// A home for the agent server with a workspace list of two sample workspaces.
export function demoHome() {
  const home = tempDir('home');
  const kelHome = path.join(home, '.kel');
  fs.mkdirSync(path.join(kelHome, 'storages'), { recursive: true });
  const workspaces = {};
  for (const [id, title, updatedAt] of [['w1', '示例工作区', '2025-01-02'], ['w2', 'Second <b>', '2025-01-01']]) {
    const folder = path.join(home, 'workspaces', id);
    fs.mkdirSync(folder, { recursive: true });
    workspaces[id] = { path: folder, title, updatedAt };
  }
  fs.writeFileSync(path.join(kelHome, 'storages', 'workspace.json'), JSON.stringify({ tables: { workspaces } }));
  return { home, kelHome };
}

/// Starts the stand-in agent server ourselves (as an already running server would be).
export async function startStandIn({ kelHome, port, env = {} }) {
  const child = spawn(process.execPath, ['apps/cli/lib/bin.js', 'web', '--host', '127.0.0.1', '--port', String(port), '--no-open'], {
    cwd: standInDir,
    env: { ...process.env, KEL_HOME: kelHome, ...env },
    stdio: 'ignore',
    detached: true,
  });
  cleanups.push(() => killGroup(child.pid));
  await waitFor(() => canConnect(port), `stand-in server on ${port}`);
  return child;
}

export function canConnect(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

/// The session's notification service and, with `tray`, a tray host.
export async function startSessionServices({ tray = false } = {}) {
  const dir = tempDir('services');
  const notifications = path.join(dir, 'notifications.jsonl');
  const items = path.join(dir, 'items.jsonl');
  const args = [path.join(here, 'session_services.py'), '--notifications', notifications, '--items', items];
  if (tray) args.push('--tray');
  const child = spawn('/usr/bin/python3', args, { stdio: ['ignore', 'pipe', 'inherit'] });
  cleanups.push(() => child.kill('SIGKILL'));
  await new Promise((resolve, reject) => {
    child.stdout.on('data', (data) => { if (String(data).includes('ready')) resolve(); });
    child.once('exit', (code) => reject(new Error(`session services ended with ${code}`)));
  });
  const readLines = (file) =>
    fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)) : [];
  return {
    notifications: () => readLines(notifications),
    trayItem: () => waitFor(() => readLines(items)[0], 'the tray icon to register'),
  };
}

function run(program, args, options = {}) {
  return new Promise((resolve, reject) => {
    execFile(program, args, { encoding: 'utf8', ...options }, (error, stdout, stderr) => {
      if (error) reject(new Error(`${program} ${args.join(' ')}: ${stderr || error.message}`));
      else resolve(stdout);
    });
  });
}

/// Drives the tray icon: "info", ["click", label] or "activate".
export async function tray(item, ...action) {
  const out = await run('/usr/bin/python3', [path.join(here, 'tray_tool.py'), item.bus, item.path, ...action]);
  return action[0] === 'info' ? JSON.parse(out) : out;
}

/// Sends the window manager's close request to the window with this title.
export function closeWindow(title) {
  return run('/usr/bin/python3', [path.join(here, 'close_window.py'), title]);
}

/// Sends the close request until `probe` holds, as a user clicks the close button again when
/// nothing happened: on a heavily loaded machine a single request was seen to go unanswered.
/// It waits as long as the window takes to close.
export async function closeWindowUntil(title, probe, what) {
  const start = performance.now();
  for (;;) {
    await closeWindow(title);
    try {
      return await waitFor(probe, what, 3000);
    } catch {
      // not yet: ask again
    }
    if (performance.now() - start >= 20000) console.error(`still waiting for ${what}: asking ${title} to close again`);
  }
}

/// Stores an API key in the session's credential store as the application does.
export async function storeKey(name, value) {
  await new Promise((resolve, reject) => {
    const child = spawn('secret-tool', ['store', '--label', `${name}.Corveth Desktop`, 'service', 'Corveth Desktop', 'username', name], {
      stdio: ['pipe', 'ignore', 'inherit'],
    });
    child.once('exit', (code) => (code === 0 ? resolve() : reject(new Error(`secret-tool ended with ${code}`))));
    child.stdin.end(value);
  });
}

/// Starts the built application (or the executable `binary`) with the homes and environment
/// given; `env` values of null remove a variable. Resolves once its web views' debugging port
/// answers.
export async function startApp({ home, kelHome, env = {}, binary = appBinary }) {
  const debugPort = await freePort();
  // The stand-in records its pid here, so that a failed test can still end a server that the
  // application started (it runs in a process group of its own).
  if (!('KEL_STANDIN_ENV_FILE' in env)) env = { ...env, KEL_STANDIN_ENV_FILE: path.join(tempDir('started'), 'env.json') };
  const startedFile = env.KEL_STANDIN_ENV_FILE;
  const childEnv = {
    ...process.env,
    HOME: home,
    KEL_HOME: kelHome,
    KEL_DIR: standInDir,
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}`,
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
    QT_QPA_PLATFORM: 'xcb',
    CV_PROXY: '',
  };
  for (const [key, value] of Object.entries(env)) {
    if (value === null) delete childEnv[key];
    else childEnv[key] = value;
  }
  const child = spawn(binary, [], { env: childEnv, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  const output = { stdout: '', stderr: '' };
  child.stdout.on('data', (d) => { output.stdout += d; });
  child.stderr.on('data', (d) => { output.stderr += d; });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  let running = true;
  exited.then(() => { running = false; });
  cleanups.push(async () => {
    if (running) killGroup(child.pid);
    try {
      const started = JSON.parse(fs.readFileSync(startedFile, 'utf8'));
      killGroup(started.pid);
    } catch (_) { /* the application started no server */ }
  });

  const app = {
    child,
    exited,
    output,
    debugPort,
    lines: () => output.stdout.split('\n').filter(Boolean),
    errorLines: () => output.stderr.split('\n').filter(Boolean),
    browser: null,
    async connect() {
      // As long as the application takes to start, unless it ends first.
      const started = await waitFor(async () => !running || (await canConnect(debugPort)), 'the remote debugging port');
      if (!running || !started) throw new Error(`the application ended early:\n${output.stdout}\n${output.stderr}`);
      app.browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${debugPort}`, defaultViewport: null });
      cleanups.push(() => app.browser.disconnect());
      return app.browser;
    },
    /// The page whose URL starts with `prefix`.
    async page(prefix) {
      if (!app.browser) await app.connect();
      return waitFor(async () => {
        for (const target of app.browser.targets()) {
          if (target.type() === 'page' && target.url().startsWith(prefix)) return target.page();
        }
        return null;
      }, `a page at ${prefix}`);
    },
  };
  return app;
}
