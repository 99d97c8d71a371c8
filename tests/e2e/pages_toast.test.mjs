// The result window in the running application: a result sent by the main window's page shows
// as plain text, and its copy button puts title and body on the desktop's clipboard.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { canConnect, cleanUp, waitFor } from './harness.mjs';
import { auxPage, call, clipboardText, focusWindow, gitHome, screenshot, startOn, textOf, until } from './pages_support.mjs';

let app, main, toast;

before(async () => {
  assert.equal(await canConnect(3080), false, 'port 3080 must be free for this test');
  const home = gitHome();
  home.setWorkspaces([home.folder('w')]);
  ({ app, main } = await startOn(home));
});

after(cleanUp);

test('a result from the main window shows as plain text with its line breaks', async () => {
  const body = '✓ 已提交 abc1234（2 个文件）\n<b>不是标记</b> & 第二行';
  assert.deepEqual(await call(main, 'notify_full', { title: '提交成功', body }), { ok: true, value: null });
  toast = await auxPage(app, 'toast');
  await until(toast, 'the result', () => document.getElementById('toast-title').textContent === '提交成功');
  assert.equal(await textOf(toast, '#toast-body'), body);
  assert.equal(await toast.$('#toast-body b'), null);
  assert.deepEqual(await toast.evaluate(() => [document.title, window.innerWidth, window.innerHeight]), ['提交成功 · 鹿灯', 400, 320]);
  await screenshot(toast, 'e2e-toast');
});

test('copy puts title and body on the clipboard that other programs read', async () => {
  // The result window opens without the focus; the user's click on it gives it the focus.
  await focusWindow('提交成功 · 鹿灯', '操作结果 · 鹿灯');
  await toast.click('#toast-copy');
  await until(toast, 'the copy confirmation', () => document.getElementById('toast-copy').textContent === '已复制 ✓');
  assert.equal(await waitFor(() => clipboardText().catch(() => ''), 'the clipboard text'),
    '提交成功\n✓ 已提交 abc1234（2 个文件）\n<b>不是标记</b> & 第二行');
  await until(toast, 'the button text to return', () => document.getElementById('toast-copy').textContent === '复制');
});
