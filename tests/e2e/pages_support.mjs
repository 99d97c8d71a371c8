// Shared helpers of the page tests in the running application: a home with a git identity and a
// workspace list naming the test's repositories, real git, calls through a page's bridge, the
// auxiliary windows' pages, screenshots kept as artefacts and the X clipboard.
import { execFile, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { appBinary, closeWindowUntil, startApp, startSessionServices, tempDir, waitFor } from './harness.mjs';

const e2eDir = path.dirname(fileURLToPath(import.meta.url));
export const PAGE = 'pellmar://localhost/';
export const STAMP = '?v=1788025298';
export const artifactsDir = process.env.PELLMAR_E2E_ARTIFACTS ||
  path.join(path.dirname(appBinary), 'tests', 'e2e', 'artifacts');

/// A home for the application and the agent server whose git identity both the application's git
/// and the test's own git use.
export function gitHome() {
  const home = tempDir('pages');
  const kelHome = path.join(home, '.kel');
  fs.mkdirSync(path.join(kelHome, 'storages'), { recursive: true });
  fs.writeFileSync(path.join(home, '.gitconfig'),
    '[user]\n\tname = Page Tester\n\temail = pages@example.invalid\n[init]\n\tdefaultBranch = main\n[maintenance]\n\tauto = false\n');
  const env = { ...process.env, HOME: home, GIT_CONFIG_NOSYSTEM: '1' };
  delete env.GIT_CONFIG_GLOBAL;
  return {
    home,
    kelHome,
    env,
    git: (dir, ...args) => execFileSync('git', args, { cwd: dir, env, encoding: 'utf8' }).trim(),
    folder(name) {
      const dir = path.join(home, 'workspaces', name);
      fs.mkdirSync(dir, { recursive: true });
      return dir;
    },
    /// Writes the agent server's workspace list; the first path is the most recently updated.
    setWorkspaces(paths) {
      const workspaces = {};
      paths.forEach((p, i) => {
        workspaces[`ws${i}`] = { path: p, title: path.basename(p), updatedAt: `2025-01-${String(20 - i).padStart(2, '0')}` };
      });
      fs.writeFileSync(path.join(kelHome, 'storages', 'workspace.json'), JSON.stringify({ tables: { workspaces } }));
    },
  };
}

export function writeFiles(dir, files) {
  for (const [name, content] of Object.entries(files)) {
    const file = path.join(dir, name);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, content);
  }
}

/// A repository with one commit per entry ({message, files}); returns its folder and commit ids.
export function makeRepo(home, name, commits) {
  const dir = home.folder(name);
  home.git(dir, 'init', '-q');
  const ids = [];
  for (const commit of commits) {
    writeFiles(dir, commit.files || {});
    for (const gone of commit.remove || []) fs.rmSync(path.join(dir, gone));
    home.git(dir, 'add', '-A');
    home.git(dir, 'commit', '-q', '--allow-empty', '-m', commit.message);
    ids.push(home.git(dir, 'rev-parse', 'HEAD'));
  }
  return { dir, ids, short: ids.map((id) => home.git(dir, 'rev-parse', '--short', id)) };
}

/// A repository with one commit and one pending change whose commit hook takes `seconds`, then
/// lets the commit through or, given `refusal`, refuses it with that text on its standard error.
/// `hookStarted()` waits until a commit has reached the hook, so the command is known to run.
export function slowCommitRepo(home, name, seconds, refusal) {
  const repo = makeRepo(home, name, [{ message: 'base', files: { 'a.txt': '1\n' } }]);
  const refuse = refusal ? `echo '${refusal}' >&2\nexit 1\n` : '';
  const started = path.join(repo.dir, '.git', 'hook-started');
  fs.writeFileSync(path.join(repo.dir, '.git', 'hooks', 'pre-commit'),
    `#!/bin/sh\n: > '${started}'\nsleep ${seconds}\n${refuse}`, { mode: 0o755 });
  writeFiles(repo.dir, { 'a.txt': '2\n' });
  repo.hookStarted = () => waitFor(() => fs.existsSync(started), `the commit hook of ${name} to start`);
  return repo;
}

export const numbered = (n, make) => Array.from({ length: n }, (_, i) => make(i + 1)).join('\n') + '\n';

/// Starts the session's services and the application on `home` (with `env` as startApp takes it);
/// resolves to the app and its main window's page once the stand-in server lists the workspaces.
export async function startOn(home, env = {}) {
  await startSessionServices();
  const app = await startApp({ home: home.home, kelHome: home.kelHome, env });
  const main = await app.page('http://127.0.0.1:3080/');
  await main.waitForSelector('#workspaces li');
  return { app, main };
}

/// Calls a command through a page's bridge; resolves to {ok, value} or {ok: false, error}.
export function call(page, name, args = {}) {
  return page.evaluate(
    (n, a) => window.__BRIDGE__.core.invoke(n, a).then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) })),
    name, args);
}

/// Clicks the stand-in's "打开备份" button of the workspace at `dir`, as a user does.
export async function clickOpenBackup(main, dir) {
  const button = await main.waitForSelector(`button.overview[data-path="${dir}"]`);
  await button.click();
  await waitFor(() => main.evaluate(() => document.getElementById('result').textContent), 'the reply of open_backup');
  return main.$eval('#result', (el) => el.textContent);
}

/// The auxiliary window's page (backup, diff, toast) once its document has loaded.
export async function auxPage(app, name) {
  const page = await app.page(`${PAGE}${name}.html${STAMP}`);
  await waitFor(() => page.evaluate(() => document.readyState === 'complete'), `${name}.html to load`);
  return page;
}

/// Closes the account window as its title-bar button does (again when a request goes unanswered)
/// and waits until the application has destroyed it, as its log on `home` says.
export async function closeAccountWindow(home) {
  const log = path.join(home.kelHome, 'desktop-tandrel.log');
  const destroyed = () => fs.readFileSync(log, 'utf8').split('\n').filter((l) => l.endsWith('账号窗口事件: Destroyed')).length;
  const before = destroyed();
  await closeWindowUntil('账号管理 · 鹿灯', () => destroyed() > before, 'the account window to be destroyed');
}

/// The page of the auxiliary window `name` built anew: another page than `old`, once loaded.
export async function newAuxPage(app, name, old) {
  const page = await waitFor(async () => {
    for (const target of app.browser.targets()) {
      if (target.type() !== 'page' || !target.url().startsWith(`${PAGE}${name}.html`)) continue;
      const candidate = await target.page();
      if (candidate !== old) return candidate;
    }
    return null;
  }, `a new ${name} page`);
  await waitFor(() => page.evaluate(() => document.readyState === 'complete'), `${name}.html to load`);
  return page;
}

/// Waits until `fn` (run in the page with `args`) returns a truthy value; returns that value.
export async function until(page, what, fn, ...args) {
  return waitFor(() => page.evaluate(fn, ...args), what);
}

/// Clicks the first element that `selector` finds, found and clicked in one step in the page: a
/// list that is drawn again between a lookup and a click would leave the click on a node that is
/// gone. Waits until such an element is there (with the text `text`, when given); `count: 2` is a
/// double click.
export async function clickNow(page, what, selector, { text = null, count = 1 } = {}) {
  await until(page, what, (s, t, n) => {
    const el = [...document.querySelectorAll(s)].find((e) => t === null || e.textContent === t);
    if (!el) return false;
    el.scrollIntoView({ block: 'nearest' });
    el.click();
    if (n === 2) {
      el.click();
      el.dispatchEvent(new MouseEvent('dblclick', { bubbles: true, cancelable: true, detail: 2 }));
    }
    return true;
  }, selector, text, count);
}

/// Ticks or unticks the box of the pending file `name`, found and clicked in one step.
export async function clickPendingBox(page, name) {
  await until(page, `the box of ${name}`, (n) => {
    const row = [...document.querySelectorAll('#pending-list .svnrow')].find((r) => r.querySelector('.fname').textContent === n);
    if (!row) return false;
    row.querySelector('input').click();
    return true;
  }, name);
}

export const textOf = (page, selector) => page.$eval(selector, (el) => el.textContent);

/// Saves a screenshot of the page's view (its window's size) as a test artefact.
export async function screenshot(page, name) {
  fs.mkdirSync(artifactsDir, { recursive: true });
  const file = path.join(artifactsDir, `${name}.png`);
  await page.screenshot({ path: file });
  return file;
}

/// The text of the X clipboard, as another program reads it.
export function clipboardText() {
  return new Promise((resolve, reject) => {
    execFile('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8', timeout: 5000 }, (error, stdout, stderr) => {
      if (error) reject(new Error(stderr || error.message));
      else resolve(stdout);
    });
  });
}

// Runs in the page: watches the bridge's call and reply events (the page itself is left
// unchanged); `__order` keeps calls and replies in the order they happened.
function installRecorder() {
  if (window.__seen) return;
  window.__seen = [];
  window.__open = new Set();
  window.__order = [];
  document.addEventListener('__pellmar_call', (e) => {
    const call = JSON.parse(e.detail);
    window.__seen.push({ command: call.cmd, args: call.args });
    window.__open.add(call.id);
    window.__order.push('call ' + call.cmd);
  });
  document.addEventListener('__pellmar_reply', (e) => {
    const reply = JSON.parse(e.detail);
    if (reply.type === 'reply') {
      window.__open.delete(reply.id);
      window.__order.push('reply');
    }
  });
}

/// Records the commands the page sends from now on and how many still wait for their reply.
export function recordCalls(page) {
  return page.evaluate(installRecorder);
}

/// Loads the page again with the recorder in place before its own script runs, so that the
/// commands of its start are recorded too.
export async function reloadRecorded(page) {
  await page.evaluateOnNewDocument(installRecorder);
  await page.reload({ waitUntil: 'domcontentloaded' });
}

/// The commands recorded so far (by name, or with their arguments when `full`).
export const seen = (page, full = false) =>
  page.evaluate((f) => window.__seen.map((c) => (f ? c : c.command)), full);

/// Waits until every recorded command has its reply and the page has had a moment to act on it.
export async function idle(page) {
  await waitFor(() => page.evaluate(() => window.__open.size === 0), 'the page\'s commands to finish', Infinity, 50);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
  await waitFor(() => page.evaluate(() => window.__open.size === 0), 'the page\'s commands to finish', Infinity, 50);
}

/// A small RGB PNG picture whose colours depend on `seed`.
export function pngBytes(seed, width = 48, height = 32) {
  const table = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = table[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type), data]);
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([len, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 2;
  const stride = 1 + width * 3;
  const raw = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const at = y * stride + 1 + x * 3;
      raw[at] = (seed * 90) & 0xff;
      raw[at + 1] = (x * 5) & 0xff;
      raw[at + 2] = (y * 7) & 0xff;
    }
  }
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

// Gives the shown X window whose title starts with argv[1] the keyboard focus, as a window manager
// does on a click, and presses the keys named argv[2:] (if any) one after another through XTEST.
const FOCUS_AND_PRESS = `
import sys, time
from Xlib import X, XK
from Xlib.ext import xtest
from x_display import open_display
d = open_display()
net_name, utf8 = d.intern_atom("_NET_WM_NAME"), d.intern_atom("UTF8_STRING")
# "dialog:" before the title asks for a dialog window only (one that names the window it belongs
# to), so that a dialog and a main window of one title are told apart.
title, dialog = (sys.argv[1][7:], True) if sys.argv[1].startswith("dialog:") else (sys.argv[1], False)
def find(w):
    try:
        name = w.get_full_text_property(net_name, utf8) or w.get_wm_name()
        mapped = w.get_attributes().map_state == X.IsViewable
        owned = not dialog or w.get_wm_transient_for() is not None
    except Exception:
        return None
    if isinstance(name, str) and name.startswith(title) and mapped and owned:
        return w
    for c in w.query_tree().children:
        f = find(c)
        if f:
            return f
    return None
w = find(d.screen().root)
if not w:
    sys.exit(1)
w.set_input_focus(X.RevertToParent, X.CurrentTime)
d.sync()
if len(sys.argv) < 3:
    sys.exit(0)
time.sleep(0.2)
for key in sys.argv[2:]:
    code = d.keysym_to_keycode(XK.string_to_keysym(key))
    xtest.fake_input(d, X.KeyPress, code)
    xtest.fake_input(d, X.KeyRelease, code)
    d.sync()
`;

const focusAndPress = (title, ...keys) => new Promise((resolve) => {
  // Run from this folder, so that the script finds x_display.py beside this file.
  execFile('/usr/bin/python3', ['-c', FOCUS_AND_PRESS, title, ...keys], { cwd: e2eDir }, (error) => resolve(!error));
});

/// The title of the program's own confirmation dialog, which a page's window.confirm opens.
export const CONFIRM_DIALOG = 'dialog:鹿灯 Pellmar';

/// Accepts or cancels the open dialog (the answer sent over the debugging protocol does not
/// reach a dialog window); `kind` starts its title, "dialog:" first for a dialog window only.
export async function answerDialog(accept, kind = CONFIRM_DIALOG) {
  await pressInDialog([accept ? 'Return' : 'Escape'], kind);
}

/// Presses these keys (X key names, "Tab", "space", "Return") in the open dialog, as a user does.
export async function pressInDialog(keys, kind = CONFIRM_DIALOG) {
  await waitFor(() => focusAndPress(kind, ...keys), `the ${kind} window`);
}

/// Gives the window with the first of these titles that is shown the keyboard focus, as a click
/// on it does under a window manager (the test's X server runs none).
export async function focusWindow(...titles) {
  await waitFor(async () => {
    for (const title of titles) if (await focusAndPress(title)) return true;
    return false;
  }, `a window titled ${titles.join(' or ')}`);
}
