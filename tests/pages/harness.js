'use strict';
// Page harness: serves the built pages over a local HTTP server, answers POST /invoke by running
// the real command driver, and drives the pages in Debian's headless chromium shell through
// puppeteer-core: the same engine as the browser without its window and user interface, at a
// fraction of its processor time.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const http = require('node:http');
const { execFile } = require('node:child_process');
const puppeteer = require('puppeteer-core');

// The pages as the application embeds them: dist/ with the shared parts inlined by the build.
const PAGES_DIR = process.env.PELLMAR_PAGES_DIR || '';
const CHROMIUM = '/usr/bin/chromium-headless-shell';
const ARTIFACTS = process.env.PAGES_ARTIFACTS || path.join(__dirname, 'artifacts');
const PAGE_STAMP = '?v=1788025298';

// Window sizes of the auxiliary windows, used for the viewport and the screenshots.
const WINDOW_SIZE = {
  toast: { width: 400, height: 320 },
  diff: { width: 1024, height: 720 },
  backupCommit: { width: 680, height: 720 },
  backupLog: { width: 720, height: 680 },
  account: { width: 540, height: 660 },
  quicksay: { width: 460, height: 380 },
};

function invokeBin() {
  const bin = process.env.PELLMAR_INVOKE_BIN || process.env.PELLMAR_INVOKE;
  if (!bin) throw new Error('PELLMAR_INVOKE_BIN is not set (path of tests/tools/pellmar-invoke)');
  if (!fs.existsSync(bin)) throw new Error('command driver not built: ' + bin);
  return bin;
}

function pagesDir() {
  if (!PAGES_DIR) throw new Error('PELLMAR_PAGES_DIR is not set (the built pages, <build>/pages/html)');
  if (!fs.existsSync(path.join(PAGES_DIR, 'index.html'))) throw new Error('pages not built: ' + PAGES_DIR);
  return PAGES_DIR;
}

function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// Runs one command through the driver: exit 0 gives the reply as JSON on the last line of stdout
// (a command may print progress lines before it), exit 1 the error text on stderr.
// With a window label the driver applies that window's grants to a local page first.
function runDriver(command, args, env, label) {
  return new Promise((resolve) => {
    let bin;
    try {
      bin = invokeBin();
    } catch (e) {
      resolve({ ok: false, error: String(e.message) });
      return;
    }
    const grant = label ? ['--window', label, '--origin', 'local'] : [];
    // The arguments go on the driver's standard input, as long as the page made them (a
    // commit of thousands of ticked names), which no command line could hold.
    const child = execFile(bin, [...grant, command, '-'],
      { env, maxBuffer: 64 * 1024 * 1024, encoding: 'utf8' },
      (error, stdout, stderr) => {
        if (!error) {
          try {
            resolve({ ok: true, value: JSON.parse(stdout.trimEnd().split('\n').at(-1)) });
          } catch (e) {
            resolve({ ok: false, error: 'driver printed no JSON: ' + stdout });
          }
          return;
        }
        resolve({ ok: false, error: stderr.replace(/\r?\n$/, '') || String(error.message) });
      });
    child.stdin.end(JSON.stringify(args || {}));
  });
}

const CONTENT_TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8' };

// Starts the page server; env is the environment of every driver run (home folders and such).
// `hold(command)` keeps that command's replies back until the returned release is called, so a
// test can look at what a page shows while it waits.
function startServer(env) {
  const root = pagesDir();
  const calls = [];
  const held = new Map();
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (req.method === 'POST' && url.pathname === '/invoke') {
      let body = '';
      req.setEncoding('utf8');
      req.on('data', (chunk) => { body += chunk; });
      req.on('end', async () => {
        let request;
        try {
          request = JSON.parse(body);
        } catch (e) {
          res.writeHead(400).end('bad request');
          return;
        }
        calls.push({ command: request.command, args: request.args });
        const reply = await runDriver(request.command, request.args, env, request.window);
        if (held.has(request.command)) await held.get(request.command).released;
        res.writeHead(200, { 'content-type': 'application/json' });
        res.end(JSON.stringify(reply));
      });
      return;
    }
    const name = path.basename(url.pathname);
    const file = path.join(root, name);
    if (req.method !== 'GET' || !name || !fs.existsSync(file)) {
      res.writeHead(404).end('not found');
      return;
    }
    res.writeHead(200, { 'content-type': CONTENT_TYPES[path.extname(name)] || 'application/octet-stream' });
    res.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const base = 'http://127.0.0.1:' + server.address().port + '/';
      const hold = (command) => {
        let release;
        const released = new Promise((done) => { release = done; });
        held.set(command, { released });
        return () => { held.delete(command); release(); };
      };
      // Closing ends the browser's kept-alive connections too, which would hold the close back.
      const close = () => new Promise((done) => {
        server.close(done);
        server.closeAllConnections();
      });
      resolve({ base, calls, hold, close });
    });
  });
}

// Page-side bridge: core.invoke over fetch('/invoke'), event.listen recording the handlers so a
// test can fire window events. kind 'topLevel' offers invoke on the bridge itself, 'none' no bridge.
function bridgeScript(kind, windowLabel) {
  return `(() => {
    const kind = ${JSON.stringify(kind)};
    const label = ${JSON.stringify(windowLabel)};
    window.__CALLS__ = [];
    window.__HANDLERS__ = {};
    window.__INFLIGHT__ = 0;
    if (kind === 'none') return;
    const invoke = (command, args) => {
      window.__CALLS__.push({ command, args: args === undefined ? {} : args });
      window.__INFLIGHT__ += 1;
      const done = () => { window.__INFLIGHT__ -= 1; };
      return fetch('/invoke', { method: 'POST', body: JSON.stringify({ command, args: args || {}, window: label }) })
        .then((r) => r.json())
        .then((r) => { done(); return r.ok ? r.value : Promise.reject(r.error); },
          (e) => { done(); return Promise.reject(String(e)); });
    };
    const listen = (name, handler) => {
      (window.__HANDLERS__[name] = window.__HANDLERS__[name] || []).push(handler);
      return Promise.resolve(() => {});
    };
    window.__BRIDGE__ = kind === 'topLevel' ? { invoke } : { core: { invoke }, event: { listen } };
  })();`;
}

// Virtual timers: setTimeout/setInterval are held until the test advances the clock, so the
// 30-s, 15-s and 8-s timers of the pages can be checked without waiting for them.
const CLOCK_SCRIPT = `(() => {
  let now = 0, nextId = 1;
  const timers = new Map();
  const add = (fn, delay, repeat) => {
    const id = nextId++;
    const ms = Math.max(0, Number(delay) || 0);
    timers.set(id, { fn, at: now + ms, every: repeat ? Math.max(1, ms) : 0 });
    return id;
  };
  window.setTimeout = (fn, delay) => add(fn, delay, false);
  window.setInterval = (fn, delay) => add(fn, delay, true);
  window.clearTimeout = window.clearInterval = (id) => { timers.delete(id); };
  window.__CLOCK__ = {
    pending: () => [...timers.values()].map((t) => t.at - now),
    advance(ms) {
      const end = now + ms;
      for (;;) {
        let due = null, dueId = 0;
        for (const [id, t] of timers) if (t.at <= end && (!due || t.at < due.at)) { due = t; dueId = id; }
        if (!due) break;
        now = due.at;
        if (due.every) due.at += due.every; else timers.delete(dueId);
        due.fn();
      }
      now = end;
    },
  };
})();`;

async function launchBrowser() {
  const profile = tempDir('pellmar-chromium-');
  const browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: 'shell',
    userDataDir: profile,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const close = async () => {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { browser, close };
}

// Opens a built page with the given bridge kind, optionally with virtual timers.
async function openPage(browser, base, name, options = {}) {
  const page = await browser.newPage();
  // A wait lasts as long as what it waits for takes on this machine; the test's own time limit
  // ends one that never ends.
  page.setDefaultTimeout(0);
  const size = options.size || { width: 800, height: 600 };
  await page.setViewport(size);
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  if (options.clock) await page.evaluateOnNewDocument(CLOCK_SCRIPT);
  // The page's window label, as the application opens it: toast.html in the window "toast".
  await page.evaluateOnNewDocument(bridgeScript(options.bridge || 'full', name.replace(/\.html$/, '')));
  if (options.beforeLoad) await options.beforeLoad(page);
  await page.goto(base + name + PAGE_STAMP, { waitUntil: 'domcontentloaded' });
  page.scriptErrors = errors;
  return page;
}

// One server over the home's environment and one page of it, both closed (and the home removed)
// when the test `t` ends; the page carries its server as `page.server` and is idle on return.
async function openOwnPage(t, browser, home, name, options = {}) {
  const server = await startServer(home.env);
  const page = await openPage(browser, server.base, name, options);
  page.server = server;
  t.after(async () => {
    await page.close();
    await server.close();
    home.cleanup();
  });
  await idle(page);
  return page;
}

// Commands the page has sent so far, in order.
function calls(page) {
  return page.evaluate(() => window.__CALLS__.map((c) => ({ command: c.command, args: c.args })));
}

function commandNames(page) {
  return page.evaluate(() => window.__CALLS__.map((c) => c.command));
}

// Fires a window event at the page's recorded handlers; returns how many there were.
function fire(page, name, payload = null) {
  return page.evaluate((event, data) => {
    (window.__HANDLERS__[event] || []).forEach((h) => h({ payload: data }));
    return (window.__HANDLERS__[event] || []).length;
  }, name, payload);
}

// Makes the page's own `invoke` answer `command` with the text given to `answer` instead of
// running it, as the command passes on a server's answer that the fixtures do not give; `restore`
// hands the command back to the bridge.
async function answerInPage(page, command) {
  await page.evaluate((name) => {
    const real = invoke;
    window.__RESTORE_INVOKE__ = () => { invoke = real; };
    invoke = (c, a) => (c === name ? Promise.resolve(window.__IN_PAGE_REPLY__) : real(c, a));
  }, command);
  return {
    answer: (reply) => page.evaluate((r) => { window.__IN_PAGE_REPLY__ = r; }, reply),
    restore: () => page.evaluate(() => window.__RESTORE_INVOKE__()),
  };
}

function advance(page, ms) {
  return page.evaluate((n) => window.__CLOCK__.advance(n), ms);
}

// Waits until every command the page sent has its reply and the page has handled it (replies
// resolve before the page's own continuation runs, which may send the next command at once).
async function idle(page) {
  await page.waitForFunction(() => window.__INFLIGHT__ === 0, { polling: 'raf' });
}

function textOf(page, selector) {
  return page.$eval(selector, (el) => el.textContent);
}

function isHidden(page, selector) {
  return page.$eval(selector, (el) => el.hidden || getComputedStyle(el).display === 'none');
}

async function screenshot(page, name) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  const file = path.join(ARTIFACTS, name + '.png');
  await page.screenshot({ path: file });
  return file;
}

module.exports = {
  WINDOW_SIZE, invokeBin, tempDir, runDriver, startServer, launchBrowser, openPage, openOwnPage, calls, commandNames, fire,
  answerInPage, advance, idle, textOf, isHidden, screenshot,
};
