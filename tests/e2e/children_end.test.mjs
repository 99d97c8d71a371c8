// No child of the application outlives it: a ChatGPT sign-in that waits for the browser when the
// application is quit from the tray or ended by a termination signal ends with it, its login
// script's group and callback port included (ended by the exit itself, not left to the script's
// own look at its parent), and the next start finds the port free.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { afterEach, test } from 'node:test';
import { canConnect, cleanUp, pidAlive, startApp, startSessionServices, tray, waitFor } from './harness.mjs';
import { auxPage, gitHome } from './pages_support.mjs';
import doubles from '../pages/doubles.js';

afterEach(cleanUp);

const QUIT = '退出（结束本壳拉起的 kel）';
const stops = [];
afterEach(() => { while (stops.length) stops.pop()(); });

// The children of `pid` whose command line holds `text`.
function childrenOf(pid, text) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      const command = fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8');
      if (parent === pid && command.includes(text)) found.push(Number(entry));
    } catch {
      // ended meanwhile
    }
  }
  return found;
}

// The processes of group `pgid` that still run (zombies left out: their end is done).
function groupRunning(pgid) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[2]) === pgid && fields[0] !== 'Z') found.push(Number(entry));
    } catch {
      // ended meanwhile
    }
  }
  return found;
}

const endings = [
  ['the tray\'s quit item', { code: 0, signal: null }, (app, item) => tray(item, 'click', QUIT)],
  ['SIGTERM', { code: 128 + 15, signal: null }, (app) => { process.kill(app.child.pid, 'SIGTERM'); }],
];

for (const [how, status, end] of endings) {
  test(`${how} ends a ChatGPT sign-in that waits for the browser, and frees its port`, async () => {
    assert.equal(await canConnect(3080), false, 'port 3080 must be free for this test');
    assert.equal(await canConnect(1455), false, 'port 1455 must be free for this test');
    const home = gitHome();
    home.setWorkspaces([home.folder('w')]);
    const world = { root: home.home, env: { PATH: process.env.PATH }, onCleanup: (fn) => stops.push(fn) };
    const opener = doubles.recordingOpener(world);
    const services = await startSessionServices({ tray: true });
    const app = await startApp({ home: home.home, kelHome: home.kelHome, env: world.env });
    const main = await app.page('http://127.0.0.1:3080/');
    await main.waitForSelector('#workspaces li');
    const item = await services.trayItem();
    await main.click('#account');
    const account = await auxPage(app, 'account');
    // The card's first status query has ended (its buttons are disabled while one runs).
    await waitFor(() => account.$eval('#chatgpt-login', (b) => !b.disabled), 'the ChatGPT card to be idle');
    await account.click('#chatgpt-login');
    // The script has started its callback server and reported the link.
    const [link] = await opener.openedWhen(1);
    assert.match(link, /^https:\/\/auth\.openai\.com\/oauth\/authorize\?/);
    const [script] = childrenOf(app.child.pid, 'pi-ai-codex-login.mjs');
    assert.ok(script, 'the login script runs as a child of the application');
    assert.equal(await canConnect(1455), true, 'the sign-in holds its callback port');

    assert.deepEqual(groupRunning(script), [script], 'the script leads a group of its own');

    await end(app, item);
    assert.deepEqual(await app.exited, status, app.output.stderr.slice(-2000));
    // The exit ended the script's group itself: the script's own once-a-second look at its
    // parent would take it down only a second or more after the application had gone.
    await waitFor(() => groupRunning(script).length === 0, 'the login script\'s group to have ended', 300, 20);
    await waitFor(() => !pidAlive(script), 'the login script to end', 5000);
    assert.equal(await canConnect(1455), false, 'the callback port is free again');
  });
}

// The same sign-in on a machine where the browser cannot be opened (xdg-open finds no handler):
// the ChatGPT card says so at once, instead of waiting for a browser that never opened, and the
// link box stands beside it, in view.
test('a ChatGPT sign-in whose browser cannot be opened says so on its card, the link beside it', async () => {
  assert.equal(await canConnect(3080), false, 'port 3080 must be free for this test');
  assert.equal(await canConnect(1455), false, 'port 1455 must be free for this test');
  const home = gitHome();
  home.setWorkspaces([home.folder('w')]);
  const world = { root: home.home, env: { PATH: process.env.PATH }, onCleanup: (fn) => stops.push(fn) };
  const opener = doubles.recordingOpener(world, { fails: true });
  await startSessionServices();
  const app = await startApp({ home: home.home, kelHome: home.kelHome, env: world.env });
  const main = await app.page('http://127.0.0.1:3080/');
  await main.waitForSelector('#workspaces li');
  await main.click('#account');
  const account = await auxPage(app, 'account');
  await waitFor(() => account.$eval('#chatgpt-login', (b) => !b.disabled), 'the ChatGPT card to be idle');
  await account.click('#chatgpt-login');
  const [link] = await opener.openedWhen(1);
  const shown = await waitFor(() => account.evaluate(() => {
    const box = document.getElementById('chatgpt-status-view');
    const authbox = document.getElementById('authbox');
    const rect = authbox.getBoundingClientRect();
    return box.className === 'status err' && {
      text: box.textContent,
      link: document.getElementById('auth-url').textContent,
      beside: authbox.previousElementSibling.contains(box),
      inView: rect.top > -1 && rect.bottom < window.innerHeight + 1,
      waiting: document.getElementById('chatgpt-login').disabled,
    };
  }), 'the card to say that the browser did not open');
  assert.deepEqual(shown, {
    text: `无法打开浏览器：xdg-open: no method available for opening '${link}'\n请复制下方的授权链接，粘贴到浏览器地址栏打开并完成登录（仍在等待授权）`,
    link, beside: true, inView: true, waiting: true,
  });
  process.kill(app.child.pid, 'SIGTERM');
  await app.exited;
  await waitFor(async () => !(await canConnect(1455)), 'the callback port to be free again', 5000);
});
