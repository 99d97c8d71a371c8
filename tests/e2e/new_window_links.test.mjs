// Links that ask for a new window (target=_blank, window.open) in the running application: the
// speaker's confirmation link of the account window, and such links in the main window and in
// each auxiliary window. An http or https address goes to the system browser (a stand-in that
// records what it is asked to open); any other is refused and logged; no window is built.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { canConnect, cleanUp, waitFor } from './harness.mjs';
import { auxPage, call, gitHome, startOn, until } from './pages_support.mjs';
import doubles from '../pages/doubles.js';

const CONFIRM = 'https://account.example/confirm?standin=1';
let home, app, main, opener;

const pageTargets = () => app.browser.targets().filter((t) => t.type() === 'page').length;

function logMessages() {
  const file = path.join(home.kelHome, 'desktop-tandrel.log');
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((line) => line.replace(/^\S+ #\d+ /, ''));
}

/// Waits until the stand-in browser has been asked to open every one of `urls`.
const openedAll = (urls, what) => waitFor(() => urls.every((u) => opener.opened().includes(u)), what);

// The scripts' window.open calls go without an opener: the debugger attached to the browser
// holds a new page until it lets it run, and a page that the application never builds would
// leave its opener held with it (a page opened without the debugger stays responsive).

// Runs in the page: a link with target=_blank on top of everything, where a click reaches it.
function addLink(id, href) {
  const link = document.createElement('a');
  link.id = id;
  link.href = href;
  link.target = '_blank';
  link.textContent = id;
  link.style.cssText = 'position:fixed;left:0;top:0;z-index:2147483647;background:#fff;padding:4px;font-size:16px';
  document.body.appendChild(link);
}

before(async () => {
  assert.equal(await canConnect(3080), false, 'port 3080 must be free for this test');
  home = gitHome();
  home.setWorkspaces([home.folder('w')]);
  const world = { root: home.home, env: { PATH: process.env.PATH } };
  opener = doubles.recordingOpener(world);
  // The speaker's sign-in asks for a confirmation page in the browser.
  ({ app, main } = await startOn(home, { ...world.env, KEL_STANDIN_XIAOAI_FLOW: 'interactive' }));
});

after(cleanUp);

test('the speaker\'s confirmation link in the account window opens in the system browser', async () => {
  await main.click('#account');
  const account = await auxPage(app, 'account');
  await until(account, 'the speaker box to settle', () => document.getElementById('xiaoai-status-view').className === 'status');
  await account.click('#xiaoai-login');
  const link = await account.waitForSelector(`#xiaoai-status-view a[href="${CONFIRM}"]`, { timeout: 20000 });
  const pages = pageTargets();
  await link.click();
  await openedAll([CONFIRM], 'the confirmation page to be opened');
  assert.deepEqual(opener.opened(), [CONFIRM]);
  assert.equal(pageTargets(), pages, 'no window is built');
});

test('every window sends http and https links for a new window to the browser and refuses other schemes', async () => {
  const account = await auxPage(app, 'account');
  // The other auxiliary windows, opened the way their pages and the main window open them.
  assert.deepEqual(await call(main, 'notify_full', { title: '备份完成', body: '1 个文件' }), { ok: true, value: null });
  assert.deepEqual(await call(main, 'open_backup', { path: home.folder('w') }), { ok: true, value: null });
  assert.deepEqual(await call(account, 'open_quick_say'), { ok: true, value: null });
  assert.deepEqual(await call(account, 'open_file_diff', { path: home.folder('w'), file: 'a.txt', from: 'HEAD', to: 'WORKTREE' }),
    { ok: true, value: null });
  const windows = { main, account };
  for (const name of ['toast', 'backup', 'quicksay', 'diff']) windows[name] = await auxPage(app, name);
  const pages = pageTargets();

  for (const [name, page] of Object.entries(windows)) {
    const clicked = `https://docs.example/${name}?from=link#top`;
    const opened = `http://docs.example/${name}/opened`;
    await page.evaluate(addLink, `new-window-${name}`, clicked);
    await page.click(`#new-window-${name}`);
    await page.evaluate((url) => { window.open(url, '_blank', 'noopener'); }, opened);
    await openedAll([clicked, opened], `the links of the ${name} window to be opened`);

    const refusals = logMessages().length;
    await page.evaluate(() => { window.open('about:blank', '_blank', 'noopener'); });
    await waitFor(() => logMessages().slice(refusals).includes('新窗口请求未打开（about）：仅支持 http/https 链接'),
      `the refusal of the ${name} window to be logged`);
  }
  assert.equal(opener.opened().length, 1 + 2 * Object.keys(windows).length, 'nothing else was opened');
  assert.equal(pageTargets(), pages, 'no window is built');
});
