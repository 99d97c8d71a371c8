'use strict';
// The backup window's history view on a real repository: the list, the details of a selected
// backup, the comparison base, the file comparisons it asks for, and the restore.

const fs = require('node:fs');
const path = require('node:path');
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { makeHome, makeRepo, writeFiles } = require('./fixtures');

let chrome;

before(async () => {
  h.invokeBin();
  chrome = await h.launchBrowser();
});
after(async () => { await chrome.close(); });

// A repository of three backups: the first, a binary-only one, and one with a rename and an edit.
// They are ten minutes apart in the last half hour, so that a restore's automatic save is the
// newest entry.
function historyRepo(home) {
  const minutesAgo = (n) => `${Math.floor(Date.now() / 1000) - n * 60} +0000`;
  const repo = makeRepo(home, 'ws', [
    { message: '第一次备份', date: minutesAgo(30), files: { 'a.txt': 'one\ntwo\n', 'b.txt': 'bee\n' } },
    { message: 'binary only', date: minutesAgo(20), files: { 'blob.bin': Buffer.from([0, 1, 2, 0, 3]) } },
    { message: 'rename <and> edit', date: minutesAgo(10),
      files: { 'moved.txt': 'bee\n', 'a.txt': 'one\nTWO\nthree\n' }, remove: ['b.txt'] },
  ]);
  repo.short = repo.ids.map((id) => home.git(repo.dir, 'rev-parse', '--short', id));
  return repo;
}

// Opens the page on the repository and switches it to the history view, as a "log" selection does.
async function openHistory(t, home, repo) {
  home.setWorkspaces([repo.dir]);
  const page = await h.openOwnPage(t, chrome.browser, home, 'backup.html', { size: h.WINDOW_SIZE.backupLog });
  await page.evaluate(() => { VIEW = 'log'; applyView(); return loadRepo(); });
  await h.idle(page);
  return page;
}

const histRows = (page) => page.$$eval('#hist-table .hrow', (rs) => rs.map((r) => ({
  hash: r.querySelector('.hash').textContent,
  subject: r.querySelector('.subject').textContent,
  stat: r.querySelector('.stat').textContent,
  mark: r.querySelector('.mark') ? r.querySelector('.mark').textContent : '',
  cls: r.className,
})));
const fileRows = (page) => page.$$eval('#hist-files .svnrow', (rs) => rs.map((r) => [
  r.querySelector('.code').textContent, r.querySelector('.fname').textContent, r.querySelector('.chg').textContent]));
const buttons = (page) => page.$$eval('.hist-actions button', (bs) => bs.map((b) => b.textContent + (b.disabled ? ' (off)' : '')));
const count = async (page, command) => (await h.commandNames(page)).filter((n) => n === command).length;

async function select(page, index) {
  await page.click(`#hist-table .hrow:nth-child(${index + 1})`);
  await h.idle(page);
}

test('the history lists the backups newest first and nothing is selected', async (t) => {
  const home = makeHome();
  const repo = historyRepo(home);
  const page = await openHistory(t, home, repo);
  assert.deepEqual(await page.$$eval('.card', (cs) => cs.filter((c) => !c.hidden).map((c) => c.id)), ['hist-card']);
  assert.equal(await page.title(), '备份历史 · 鹿灯');
  assert.equal(await h.textOf(page, '#page-title'), '备份历史');
  assert.equal(await h.isHidden(page, '#push-auto-line'), true);
  const list = await histRows(page);
  assert.deepEqual(list.map((r) => r.hash), [repo.short[2], repo.short[1], repo.short[0]]);
  assert.deepEqual(list.map((r) => r.subject), ['rename <and> edit', 'binary only', '第一次备份']);
  assert.equal(list[1].stat, '1 个文件 +0 -0', 'a binary-only backup adds no lines');
  assert.equal(list[2].stat, '2 个文件 +3 -0');
  assert.equal(await h.textOf(page, '#hist-msg'), '（点上方任一条记录查看详情）');
  assert.deepEqual(await buttons(page), ['⇄ 设为基准 (off)', '🌐 GitHub 网页对比 (off)', '⏪ 还原到此版本 (off)']);
  assert.equal(await h.isHidden(page, '#base-banner'), true);
});

test('selecting a backup loads its file list once and shows its details', async (t) => {
  const home = makeHome();
  const repo = historyRepo(home);
  const page = await openHistory(t, home, repo);
  const release = page.server.hold('backup_commit_files');
  await page.click('#hist-table .hrow:nth-child(1)');
  assert.match(await h.textOf(page, '#hist-files'), /^加载改动明细…$/);
  release();
  await h.idle(page);
  assert.equal(await count(page, 'backup_commit_files'), 1);
  const files = await fileRows(page);
  assert.deepEqual(files.find((f) => f[1] === 'a.txt'), ['M', 'a.txt', '+2 -1']);
  assert.deepEqual(files.find((f) => f[0] === 'R').slice(0, 2), ['R', 'b.txt → moved.txt']);
  const message = (await h.textOf(page, '#hist-msg')).split('\n');
  assert.match(message[0], new RegExp('^' + repo.short[2] + ' · \\d\\d-\\d\\d \\d\\d:\\d\\d · Page Tester$'));
  assert.deepEqual(message.slice(1), ['rename <and> edit', '', '对比范围：' + repo.short[2] + ' → 当前工作区（点文件名即看）']);
  assert.equal((await histRows(page))[0].cls, 'hrow sel', 'the selected row is highlighted');
  assert.deepEqual(await buttons(page), ['⇄ 设为基准', '🌐 GitHub 网页对比 (off)', '⏪ 还原到此版本'],
    'no linked repository: no GitHub page');

  await select(page, 1);
  assert.deepEqual(await fileRows(page), [['A', 'blob.bin', '二进制']]);
  await select(page, 0);
  assert.equal(await count(page, 'backup_commit_files'), 2, 'a cached list is shown without a call');
  assert.deepEqual((await histRows(page)).map((r) => r.cls), ['hrow sel', 'hrow', 'hrow']);
  await h.screenshot(page, 'backup-history');

  // A new load of the list empties the cache: the selection stays and its files are asked again.
  await page.evaluate(() => refreshLog());
  await h.idle(page);
  assert.equal(await count(page, 'backup_commit_files'), 3);
  assert.equal((await histRows(page))[0].cls, 'hrow sel');
});

test('a file click compares with the disk, or base against the selected backup', async (t) => {
  const home = makeHome();
  const repo = historyRepo(home);
  const page = await openHistory(t, home, repo);
  const lastDiff = async () => (await h.calls(page)).filter((c) => c.command === 'open_file_diff').pop().args;
  const clickFile = async (name) => {
    await page.evaluate((n) => [...document.querySelectorAll('#hist-files .fname')]
      .find((el) => el.textContent === n).click(), name);
    await h.idle(page);
  };

  await select(page, 0);
  await clickFile('b.txt → moved.txt');
  // The selected backup holds the new path, as the disk does.
  assert.deepEqual(await lastDiff(), { path: repo.dir, file: 'moved.txt', from: repo.ids[2], to: 'WORKTREE' });

  // The oldest backup becomes the base.
  await select(page, 2);
  await page.click('#hist-base');
  assert.equal(await h.textOf(page, '#hist-base'), '✕ 取消基准');
  assert.deepEqual((await histRows(page)).map((r) => r.cls.includes('base')), [false, false, true]);
  assert.match(await h.textOf(page, '#hist-msg'), new RegExp('对比范围：' + repo.short[0] + ' → 当前工作区（点文件名即看）$'));
  const banner = await page.$eval('#base-banner', (el) => [el.hidden, el.querySelector('b').textContent, el.textContent]);
  assert.equal(banner[0], false);
  assert.equal(banner[1], repo.short[0]);
  assert.match(banner[2], /^对比基准：\w+（\d\d-\d\d \d\d:\d\d 第一次备份）— 此时点文件 = 基准 → 所点版本。取消基准$/);
  await clickFile('a.txt');
  assert.deepEqual(await lastDiff(), { path: repo.dir, file: 'a.txt', from: repo.ids[0], to: 'WORKTREE' });

  await select(page, 0);
  assert.equal(await h.textOf(page, '#hist-base'), '⇄ 设为基准');
  assert.match(await h.textOf(page, '#hist-msg'), new RegExp('对比范围：' + repo.short[0] + ' → ' + repo.short[2] + '$'));
  await clickFile('a.txt');
  assert.deepEqual(await lastDiff(), { path: repo.dir, file: 'a.txt', from: repo.ids[0], to: repo.ids[2] });
  // An older base holds the old path of a rename made since.
  await clickFile('b.txt → moved.txt');
  assert.deepEqual(await lastDiff(), { path: repo.dir, file: 'moved.txt', oldFile: 'b.txt', from: repo.ids[0], to: repo.ids[2] });

  // The banner's link clears the base; so does a second click on the base button.
  await page.click('#base-clear');
  assert.equal(await h.isHidden(page, '#base-banner'), true);
  assert.deepEqual((await histRows(page)).map((r) => r.cls.includes('base')), [false, false, false]);
  await page.click('#hist-base');
  assert.equal(await h.textOf(page, '#hist-base'), '✕ 取消基准');
  await page.click('#hist-base');
  assert.equal(await h.isHidden(page, '#base-banner'), true);
  assert.equal(await h.textOf(page, '#hist-base'), '⇄ 设为基准');
});

test('a name that holds an arrow or blanks at its ends opens as itself', async (t) => {
  const home = makeHome();
  const names = ['x → y.txt', '\u3000memo.txt', 'memo.txt\u00a0', 'x => y.txt'];
  const repo = makeRepo(home, 'ws', [
    { message: 'base', files: Object.fromEntries(['y.txt', 'x', 'memo.txt', ...names].map((n) => [n, 'old\n'])) },
    { message: 'edit', files: Object.fromEntries(names.map((n) => [n, 'new\n'])) },
  ]);
  const page = await openHistory(t, home, repo);
  await select(page, 0);
  assert.deepEqual((await fileRows(page)).map((f) => f.slice(1)).sort(),
    names.map((n) => [n, '+1 -1']).sort());
  for (const name of names) {
    await page.evaluate((n) => [...document.querySelectorAll('#hist-files .fname')]
      .find((el) => el.textContent === n).click(), name);
    await h.idle(page);
    const sent = (await h.calls(page)).filter((c) => c.command === 'open_file_diff').pop().args;
    assert.deepEqual(sent, { path: repo.dir, file: name, from: repo.ids[1], to: 'WORKTREE' });
  }
});

test('restore asks first; cancelling sends nothing, accepting names the automatic save', async (t) => {
  const home = makeHome();
  const repo = historyRepo(home);
  const page = await openHistory(t, home, repo);
  await select(page, 2);
  const dialogs = [];
  let answer = false;
  page.on('dialog', async (d) => {
    dialogs.push([d.type(), d.message()]);
    if (answer) await d.accept(); else await d.dismiss();
  });

  await page.click('#hist-restore');
  await h.idle(page);
  assert.equal(dialogs.length, 1);
  assert.equal(dialogs[0][0], 'confirm');
  const lines = dialogs[0][1].split('\n');
  // The question names the workspace it rewrites, by its listed title and its folder.
  assert.equal(lines[0], '工作区：' + path.basename(repo.dir) + '（' + repo.dir + '）');
  assert.match(lines[1], new RegExp('^确定把整个工作区还原到备份点 ' + repo.short[0] + '（\\d\\d-\\d\\d \\d\\d:\\d\\d 第一次备份）吗？$'));
  assert.deepEqual(lines.slice(2), ['',
    '· 还原前，当前未备份的改动会先自动存成一个新还原点，随时可再还原回来',
    '· 还原后，从未备份过的新文件不会被删除（会保留在工作区）',
    '· 已跟踪文件的未提交修改会被覆盖为目标时点的版本',
    '· 建议先停掉正在改这个目录的 AI 任务，避免文件被占用']);
  assert.equal(await count(page, 'backup_restore'), 0);
  assert.equal(await h.isHidden(page, '#global-status'), true);

  // With an uncommitted edit the restore saves it first.
  writeFiles(repo.dir, { 'a.txt': 'unsaved edit\n' });
  answer = true;
  await page.click('#hist-restore');
  await h.idle(page);
  const status = await page.$eval('#global-status', (el) => [el.className, el.textContent]);
  assert.equal(status[0], 'status ok');
  // a.txt's edit is all that is new; b.txt and the rest came with the backups after the point.
  const match = status[1].match(/^✓ 已还原到 (\w+)；还原前的改动已自动存档为 (\w+)\n✓ 2 个新增的文件已保留在工作区（备份点之后才加入，之后的备份里也有它们）$/);
  assert.ok(match, status[1]);
  assert.equal(match[1], repo.short[0]);
  assert.equal(home.git(repo.dir, 'log', '-1', '--format=%s', match[2]), '还原前自动保存（即将回滚到 ' + repo.short[0] + '）');
  assert.equal(home.git(repo.dir, 'rev-parse', 'HEAD'), repo.ids[0]);
  // The list is loaded again: the restored backup is still selected and its files asked again;
  // the automatic save and the backups after the point are still listed, marked.
  assert.deepEqual((await histRows(page)).map((r) => [r.hash, r.mark, r.cls]), [
    [match[2], '还原前', 'hrow'], [repo.short[2], '还原前', 'hrow'], [repo.short[1], '还原前', 'hrow'],
    [repo.short[0], '', 'hrow sel']]);
  assert.equal(await count(page, 'backup_commit_files'), 2);
  assert.deepEqual((await fileRows(page)).map((f) => f[1]).sort(), ['a.txt', 'b.txt']);

  // The revived files are back on disk as new files; without them nothing is pending and the
  // line names no automatic save.
  home.git(repo.dir, 'clean', '-fdq');
  await page.click('#hist-restore');
  await h.idle(page);
  assert.equal(await h.textOf(page, '#global-status'), '✓ 已还原到 ' + repo.short[0]);
});

test('the restore says it is done only once the history lists its automatic save', async (t) => {
  const home = makeHome();
  const repo = historyRepo(home);
  const page = await openHistory(t, home, repo);
  page.on('dialog', (d) => d.accept());
  await select(page, 2);
  writeFiles(repo.dir, { 'a.txt': 'unsaved edit\n' });
  const listed = await count(page, 'backup_log');
  const release = page.server.hold('backup_log');
  await page.click('#hist-restore');
  await page.waitForFunction((n) => window.__CALLS__.filter((c) => c.command === 'backup_log').length > n, {}, listed);
  // The restore has answered and the history is being read again: the line still says it works.
  assert.equal(await count(page, 'backup_restore'), 1);
  const busy = await page.$eval('#global-status', (el) => [el.className, el.textContent]);
  assert.equal(busy[0], 'status busy');
  assert.match(busy[1], new RegExp('^正在还原到 ' + repo.short[0] + ' …(（已用 \\d+ 秒）)?$'));
  release();
  await h.idle(page);
  const done = await page.$eval('#global-status', (el) => [el.className, el.textContent]);
  assert.equal(done[0], 'status ok');
  const saved = done[1].match(/^✓ 已还原到 \w+；还原前的改动已自动存档为 (\w+)\n/);
  assert.ok(saved, done[1]);
  assert.equal((await histRows(page))[0].hash, saved[1]);
});

test('a local edit that git was told not to look at is named as such, never as an ignored file', async (t) => {
  const home = makeHome();
  const repo = historyRepo(home);
  home.git(repo.dir, 'update-index', '--assume-unchanged', 'a.txt');
  writeFiles(repo.dir, { 'a.txt': 'token=SECRET\n' });
  const page = await openHistory(t, home, repo);
  page.on('dialog', (d) => d.accept());
  await select(page, 2);
  await page.click('#hist-restore');
  await h.idle(page);
  const [first, second, ...rest] = (await h.textOf(page, '#global-status')).split('\n');
  assert.equal(first, '✓ 已还原到 ' + repo.short[0]);
  const kept = second.match(/^⚠ 1 个文件的本地隐藏的改动（Git 被设为不查看它们）已另存在 (.+)：a\.txt；工作区里这些文件已改为备份点的版本$/);
  assert.ok(kept, second);
  assert.deepEqual(rest, []);
  assert.equal(fs.readFileSync(path.join(kept[1], 'a.txt'), 'utf8'), 'token=SECRET\n');
  assert.equal(fs.readFileSync(path.join(repo.dir, 'a.txt'), 'utf8'), 'one\ntwo\n');
});

test('after a restore the save is listed with its mark and the page restores to it', async (t) => {
  const home = makeHome();
  const repo = historyRepo(home);
  const page = await openHistory(t, home, repo);
  const dialogs = [];
  page.on('dialog', (d) => { dialogs.push(d.message()); d.accept(); });
  assert.deepEqual((await histRows(page)).map((r) => r.mark), ['', '', ''], 'no mark before any restore');

  writeFiles(repo.dir, { 'a.txt': 'unsaved edit\n' });
  await select(page, 2);
  await page.click('#hist-restore');
  await h.idle(page);
  const saved = (await h.textOf(page, '#global-status')).match(/自动存档为 (\w+)/)[1];
  assert.deepEqual((await histRows(page)).map((r) => [r.hash, r.mark]), [
    [saved, '还原前'], [repo.short[2], '还原前'], [repo.short[1], '还原前'], [repo.short[0], '']]);
  await h.screenshot(page, 'backup-history-saved');

  // The save opens as any backup: its message, its files, a comparison with the disk.
  await select(page, 0);
  assert.equal((await h.textOf(page, '#hist-msg')).split('\n')[1], '还原前自动保存（即将回滚到 ' + repo.short[0] + '）');
  assert.deepEqual(await fileRows(page), [['M', 'a.txt', '+1 -3']]);
  assert.deepEqual(await buttons(page), ['⇄ 设为基准', '🌐 GitHub 网页对比 (off)', '⏪ 还原到此版本']);

  // Restored to the save, the unsaved edit and the later backups are the branch again.
  home.git(repo.dir, 'clean', '-fdq');
  await page.click('#hist-restore');
  await h.idle(page);
  assert.match(dialogs[1], new RegExp('^工作区：[^\\n]+\\n确定把整个工作区还原到备份点 ' + saved + '（'));
  assert.equal(await h.textOf(page, '#global-status'), '✓ 已还原到 ' + saved);
  assert.equal(home.git(repo.dir, 'rev-parse', '--short', 'HEAD'), saved);
  assert.equal(fs.readFileSync(path.join(repo.dir, 'a.txt'), 'utf8'), 'unsaved edit\n');
  assert.equal(fs.existsSync(path.join(repo.dir, 'moved.txt')), true);
  assert.deepEqual((await histRows(page)).map((r) => [r.hash, r.mark, r.cls]), [
    [saved, '', 'hrow sel'], [repo.short[2], '', 'hrow'], [repo.short[1], '', 'hrow'], [repo.short[0], '', 'hrow']]);
});

test('a restore that keeps copies of ignored files says which and where', async (t) => {
  const home = makeHome();
  const repo = makeRepo(home, 'env', [{ message: 'with .env', files: { '.env': 'KEY=old\n', 'a.txt': 'a\n' } }]);
  writeFiles(repo.dir, { '.gitignore': '.env\n' });
  home.git(repo.dir, 'rm', '-q', '--cached', '.env');
  home.git(repo.dir, 'add', '-A');
  home.git(repo.dir, 'commit', '-q', '-m', 'ignore .env');
  writeFiles(repo.dir, { '.env': 'KEY=only copy\n' });
  const page = await openHistory(t, home, repo);
  await select(page, 1);
  page.on('dialog', (d) => d.accept());
  await page.click('#hist-restore');
  await h.idle(page);
  const status = await h.textOf(page, '#global-status');
  const match = status.match(/^✓ 已还原到 (\w+)\n⚠ 1 个被忽略的文件与备份点的版本不同，已改为备份点的版本；原内容另存在 (.+)：\.env$/);
  assert.ok(match, status);
  assert.equal(match[1], home.git(repo.dir, 'rev-parse', '--short', repo.ids[0]));
  assert.equal(fs.readFileSync(path.join(match[2], '.env'), 'utf8'), 'KEY=only copy\n');
});

test('a repository without any backup and a folder without backup show their own lines', async (t) => {
  await t.test('no commit yet', async (st) => {
    const home = makeHome();
    const dir = home.folder('empty');
    home.git(dir, 'init', '-q');
    const page = await openHistory(st, home, { dir });
    const direct = await h.runDriver('backup_log', { path: dir }, home.env);
    assert.equal(direct.ok, false);
    assert.equal(await h.textOf(page, '#hist-table'), '读取历史失败：' + direct.error);
    assert.equal(await h.textOf(page, '#hist-msg'), '（点上方任一条记录查看详情）');
    assert.deepEqual(await buttons(page), ['⇄ 设为基准 (off)', '🌐 GitHub 网页对比 (off)', '⏪ 还原到此版本 (off)']);
  });
  await t.test('no repository', async (st) => {
    const home = makeHome();
    const dir = home.folder('plain');
    writeFiles(dir, { 'x.txt': 'x\n' });
    const page = await openHistory(st, home, { dir: path.resolve(dir) });
    assert.deepEqual(await page.$$eval('.card', (cs) => cs.filter((c) => !c.hidden).map((c) => c.id)), []);
    assert.deepEqual(await page.$eval('#global-status', (el) => [el.hidden, el.className, el.textContent]),
      [false, 'status', '此工作区还没有开启代码备份。']);
  });
});

test('each restore\'s busy line counts its seconds and is ended by its own reply only', async (t) => {
  const home = makeHome();
  const repo = historyRepo(home);
  home.setWorkspaces([repo.dir]);
  const page = await h.openOwnPage(t, chrome.browser, home, 'backup.html', { size: h.WINDOW_SIZE.backupLog, clock: true });
  await page.evaluate(() => { VIEW = 'log'; applyView(); return loadRepo(); });
  await h.idle(page);
  page.on('dialog', (d) => d.accept());
  // The restores' replies come when the test says, in the order it says; the lists stay as they are.
  await page.evaluate(() => {
    window.__replies = [];
    const real = callJson;
    callJson = (c, a) => (c === 'backup_restore'
      ? new Promise((resolve, reject) => window.__replies.push({ resolve, reject, hash: a.hash }))
      : real(c, a));
  });
  const line = () => page.$eval('#global-status', (el) => [el.className, el.textContent]);

  await select(page, 2);
  await page.click('#hist-restore');
  assert.deepEqual(await line(), ['status busy', '正在还原到 ' + repo.short[0] + ' …']);
  await h.advance(page, 3000);
  assert.deepEqual(await line(), ['status busy', '正在还原到 ' + repo.short[0] + ' …（已用 3 秒）']);

  // A second restore while the first still writes takes the line; the first one's reply then
  // shows above it and does not end it.
  await select(page, 1);
  await page.click('#hist-restore');
  assert.deepEqual(await line(), ['status busy', '正在还原到 ' + repo.short[1] + ' …']);
  await page.evaluate(() => window.__replies[0].resolve({ restoredTo: 'first', savedAuto: false, revived: [] }));
  // Once the lists are read again.
  await page.waitForFunction(() => document.getElementById('global-status').textContent.startsWith('✓ 已还原到 first'));
  assert.deepEqual(await line(), ['status busy', '✓ 已还原到 first\n正在还原到 ' + repo.short[1] + ' …']);
  await h.advance(page, 2000);
  assert.deepEqual(await line(), ['status busy', '✓ 已还原到 first\n正在还原到 ' + repo.short[1] + ' …（已用 2 秒）']);

  await page.evaluate(() => window.__replies[1].reject('拒绝访问'));
  assert.deepEqual(await line(), ['status err', '还原失败：拒绝访问\n（若提示文件被占用，请先停掉正在使用该目录的程序再试）']);
  // The count is over: later ticks leave the outcome as it is.
  await h.advance(page, 5000);
  assert.deepEqual(await line(), ['status err', '还原失败：拒绝访问\n（若提示文件被占用，请先停掉正在使用该目录的程序再试）']);
});
