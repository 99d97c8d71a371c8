// The backup window's history view in the running application: the list of backups, the file
// list of a selected backup, the comparison base with its banner, and the restore behind its
// confirmation dialog, checked with git.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { canConnect, cleanUp, waitFor } from './harness.mjs';
import {
  answerDialog, auxPage, call, clickNow, gitHome, idle, makeRepo, recordCalls, screenshot, seen, startOn, textOf, until, writeFiles,
} from './pages_support.mjs';

let home, app, main, repo, page;

const histRows = (p) => p.$$eval('#hist-table .hrow', (rs) => rs.map((r) => ({
  hash: r.querySelector('.hash').textContent,
  subject: r.querySelector('.subject').textContent,
  mark: r.querySelector('.mark') ? r.querySelector('.mark').textContent : '',
  cls: r.className,
})));
const fileRows = (p) => p.$$eval('#hist-files .svnrow', (rs) => rs.map((r) =>
  [r.querySelector('.code').textContent, r.querySelector('.fname').textContent, r.querySelector('.chg').textContent]));
const buttons = (p) => p.$$eval('.hist-actions button', (bs) => bs.map((b) => b.textContent + (b.disabled ? ' (off)' : '')));
const countOf = async (p, command) => (await seen(p)).filter((n) => n === command).length;

async function select(index) {
  await clickNow(page, `backup ${index + 1}`, `#hist-table .hrow:nth-child(${index + 1})`);
  await idle(page);
}

before(async () => {
  assert.equal(await canConnect(3080), false, 'port 3080 must be free for this test');
  home = gitHome();
  repo = makeRepo(home, 'history', [
    { message: '第一次备份', files: { 'a.txt': 'one\ntwo\n', 'b.txt': 'bee\n' } },
    { message: '加了说明', files: { 'notes.md': '# 说明\n' } },
  ]);
  home.git(repo.dir, 'mv', 'b.txt', 'moved.txt');
  writeFiles(repo.dir, { 'a.txt': 'one\nTWO\nthree\n' });
  home.git(repo.dir, 'add', '-A');
  home.git(repo.dir, 'commit', '-q', '-m', 'rename <and> edit');
  repo.ids.push(home.git(repo.dir, 'rev-parse', 'HEAD'));
  repo.short.push(home.git(repo.dir, 'rev-parse', '--short', 'HEAD'));
  home.setWorkspaces([repo.dir]);
  ({ app, main } = await startOn(home));
});

after(cleanUp);

test('the history view lists the backups newest first with nothing selected', async () => {
  assert.deepEqual(await call(main, 'open_backup', { path: repo.dir, view: 'log' }), { ok: true, value: null });
  page = await auxPage(app, 'backup');
  await recordCalls(page);
  await until(page, 'the history list', () => document.querySelectorAll('#hist-table .hrow').length === 3);
  assert.deepEqual(await page.evaluate(() => [window.innerWidth, window.innerHeight, document.title]), [720, 680, '备份历史 · 鹿灯']);
  assert.deepEqual(await page.$$eval('.card', (cs) => cs.filter((c) => !c.hidden).map((c) => c.id)), ['hist-card']);
  assert.deepEqual((await histRows(page)).map((r) => [r.hash, r.subject]),
    [[repo.short[2], 'rename <and> edit'], [repo.short[1], '加了说明'], [repo.short[0], '第一次备份']]);
  assert.equal(await textOf(page, '#hist-msg'), '（点上方任一条记录查看详情）');
  assert.deepEqual(await buttons(page), ['⇄ 设为基准 (off)', '🌐 GitHub 网页对比 (off)', '⏪ 还原到此版本 (off)']);
});

test('selecting a backup loads its file list once; going back to it shows the kept list', async () => {
  await clickNow(page, 'the newest backup', '#hist-table .hrow:nth-child(1)');
  await until(page, 'the file list', () => document.querySelectorAll('#hist-files .svnrow').length > 0);
  await idle(page);
  assert.equal(await countOf(page, 'backup_commit_files'), 1);
  const files = await fileRows(page);
  assert.deepEqual(files.find((f) => f[1] === 'a.txt'), ['M', 'a.txt', '+2 -1']);
  assert.deepEqual(files.find((f) => f[0] === 'R').slice(0, 2), ['R', 'b.txt → moved.txt']);
  const message = (await textOf(page, '#hist-msg')).split('\n');
  assert.match(message[0], new RegExp(`^${repo.short[2]} · \\d\\d-\\d\\d \\d\\d:\\d\\d · Page Tester$`));
  assert.deepEqual(message.slice(1), ['rename <and> edit', '', `对比范围：${repo.short[2]} → 当前工作区（点文件名即看）`]);
  assert.deepEqual((await histRows(page)).map((r) => r.cls), ['hrow sel', 'hrow', 'hrow']);
  assert.deepEqual(await buttons(page), ['⇄ 设为基准', '🌐 GitHub 网页对比 (off)', '⏪ 还原到此版本']);
  await screenshot(page, 'e2e-backup-history');

  await select(1);
  assert.deepEqual(await fileRows(page), [['A', 'notes.md', '+1 -0']]);
  await select(0);
  assert.equal(await countOf(page, 'backup_commit_files'), 2, 'the first list is shown again without a call');
  assert.equal((await fileRows(page)).length, 2);
});

test('the oldest backup as comparison base shows its banner and the range to the selected one', async () => {
  await select(2);
  await page.click('#hist-base');
  assert.equal(await textOf(page, '#hist-base'), '✕ 取消基准');
  const banner = await page.$eval('#base-banner', (el) => [el.hidden, el.querySelector('b').textContent, el.textContent]);
  assert.equal(banner[0], false);
  assert.equal(banner[1], repo.short[0]);
  assert.match(banner[2], /^对比基准：\w+（\d\d-\d\d \d\d:\d\d 第一次备份）— 此时点文件 = 基准 → 所点版本。取消基准$/);
  assert.deepEqual((await histRows(page)).map((r) => r.cls.includes('base')), [false, false, true]);

  await select(0);
  assert.match(await textOf(page, '#hist-msg'), new RegExp(`对比范围：${repo.short[0]} → ${repo.short[2]}$`));
  await screenshot(page, 'e2e-backup-history-base');
  await page.click('#base-clear');
  assert.equal(await page.$eval('#base-banner', (el) => el.hidden), true);
  assert.match(await textOf(page, '#hist-msg'), new RegExp(`对比范围：${repo.short[2]} → 当前工作区（点文件名即看）$`));
});

test('restore asks first: cancelled it sends nothing, accepted it saves the edit and names the save', async () => {
  const dialogs = [];
  // The page sees the question through the engine's dialog window, answered there as a user does.
  const onDialog = (d) => { dialogs.push([d.type(), d.message().split('\n')]); };
  page.on('dialog', onDialog);
  try {
    writeFiles(repo.dir, { 'a.txt': 'unsaved edit\n' });
    await select(2);
    // The dialog holds the click until it is answered, so the click is not awaited.
    page.click('#hist-restore').catch(() => {});
    await waitFor(() => dialogs.length === 1, 'the confirmation dialog');
    await answerDialog(false);
    await idle(page);
    assert.equal(dialogs[0][0], 'confirm');
    assert.equal(dialogs[0][1][0], `工作区：${path.basename(repo.dir)}（${repo.dir}）`);
    assert.match(dialogs[0][1][1], new RegExp(`^确定把整个工作区还原到备份点 ${repo.short[0]}（\\d\\d-\\d\\d \\d\\d:\\d\\d 第一次备份）吗？$`));
    assert.equal(await countOf(page, 'backup_restore'), 0);
    assert.equal(home.git(repo.dir, 'rev-parse', 'HEAD'), repo.ids[2]);
    assert.equal(home.git(repo.dir, 'status', '--porcelain'), 'M a.txt');

    page.click('#hist-restore').catch(() => {});
    await waitFor(() => dialogs.length === 2, 'the second confirmation dialog');
    await answerDialog(true);
    await until(page, 'the restore line', () => document.getElementById('global-status').className === 'status ok');
    await idle(page);
    const line = await textOf(page, '#global-status');
    const match = line.match(/^✓ 已还原到 (\w+)；还原前的改动已自动存档为 (\w+)(\n✓ \d+ 个从未备份过的新文件已保留)?(\n✓ \d+ 个新增的文件已保留在工作区（备份点之后才加入，之后的备份里也有它们）)?$/);
    assert.ok(match, line);
    assert.equal(match[1], repo.short[0]);
    assert.equal(home.git(repo.dir, 'log', '-1', '--format=%s', match[2]), `还原前自动保存（即将回滚到 ${repo.short[0]}）`);
    assert.equal(home.git(repo.dir, 'show', `${match[2]}:a.txt`), 'unsaved edit');
    assert.equal(home.git(repo.dir, 'rev-parse', 'HEAD'), repo.ids[0]);
    assert.equal(home.git(repo.dir, 'show', 'HEAD:a.txt'), 'one\ntwo');
    // The list is loaded again: the restored backup stays selected, and the automatic save and
    // the backups after the point are still listed, marked (the order of backups made within
    // one second is git's).
    const rows = await histRows(page);
    assert.deepEqual(rows.filter((r) => r.cls === 'hrow sel').map((r) => r.hash), [repo.short[0]]);
    assert.deepEqual(rows.map((r) => [r.hash, r.mark]).sort(), [
      [match[2], '还原前'], [repo.short[2], '还原前'], [repo.short[1], '还原前'], [repo.short[0], '']].sort());
    await screenshot(page, 'e2e-backup-restored');
  } finally {
    page.off('dialog', onDialog);
  }
});
