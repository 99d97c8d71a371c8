// The page bridge keeps each document's calls apart: a late reply meant for an earlier document
// of the window, of the same origin too, never settles a call of the next one; and a call the
// application cannot read still gets an answer instead of a promise that never settles.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { canConnect, cleanUp } from './harness.mjs';
import { PAGE, gitHome, slowCommitRepo, startOn } from './pages_support.mjs';

let home, app, page;

before(async () => {
  assert.equal(await canConnect(3080), false, 'port 3080 must be free for this test');
  home = gitHome();
  home.setWorkspaces([home.folder('listed')]);
  let main;
  ({ app, main } = await startOn(home));
  // An empty page of the application in the backup window: its document makes no calls of its own.
  await main.evaluate(() => window.__BRIDGE__.core.invoke('open_backup', {}));
  page = await app.page(`${PAGE}backup.html`);
  await page.goto(`${PAGE}index.html`);
});

after(cleanUp);

test('a reply meant for the previous document of the same origin does not settle the next one', async () => {
  const first = slowCommitRepo(home, 'first', 2);
  const second = slowCommitRepo(home, 'second', 4, '第二个仓库的钩子拒绝了提交');
  // The first document's call (its id 1) is still running when the page reloads.
  await page.evaluate((dir) => { window.__BRIDGE__.core.invoke('backup_commit', { path: dir, message: '第一个' }); }, first.dir);
  await first.hookStarted();
  await page.reload();
  // The next document's first call has the id 1 too, and it is still running when the first
  // document's reply comes back.
  const result = await page.evaluate((dir) => window.__BRIDGE__.core.invoke('backup_commit', { path: dir, message: '第二个' })
    .then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) })), second.dir);
  assert.deepEqual(result, { ok: false, error: '第二个仓库的钩子拒绝了提交' });
  assert.equal(home.git(first.dir, 'log', '-1', '--format=%s'), '第一个');
});

test('a call whose text the application cannot read is answered', async () => {
  const answers = await page.evaluate(async () => {
    const settle = (p) => p.then((v) => ({ ok: true, v }), (e) => ({ ok: false, e: String(e) }));
    // A lone surrogate is valid for the page's JSON but not for the application's reader.
    const surrogate = await settle(window.__BRIDGE__.core.invoke('open_folder', { path: '\uD800' }));
    // A page may also send a call text of its own, here with a number out of range.
    const rawCall = (id, detail) => new Promise((resolve) => {
      document.addEventListener('__pellmar_reply', function seen(event) {
        const reply = JSON.parse(event.detail);
        if (reply.id !== id) return;
        document.removeEventListener('__pellmar_reply', seen);
        resolve(reply);
      });
      document.dispatchEvent(new CustomEvent('__pellmar_call', { detail }));
    });
    const raw = await rawCall('raw-1', '{"id":"raw-1","cmd":"open_folder","args":{"path":1e999999}}');
    // Arguments nested far deeper than any page sends them.
    const deep = await rawCall('raw-2',
      '{"id":"raw-2","cmd":"open_folder","args":{"path":"/","x":' + '['.repeat(200000) + ']'.repeat(200000) + '}}');
    // The application still answers after it.
    const after = await settle(window.__BRIDGE__.core.invoke('toast_take_payload', {}));
    return { surrogate, raw, deep, after };
  });
  assert.equal(answers.surrogate.ok, false);
  assert.match(answers.surrogate.e, /^invalid args for command `open_folder`: .*surrogate/);
  assert.deepEqual(answers.raw, {
    type: 'reply', id: 'raw-1', ok: false, value: "invalid args for command `open_folder`: number overflow parsing '1e999999'",
  });
  assert.deepEqual(answers.deep, {
    type: 'reply', id: 'raw-2', ok: false, value: 'invalid args for command `open_folder`: nesting deeper than 512 levels',
  });
  assert.equal(answers.after.ok, true);
});
