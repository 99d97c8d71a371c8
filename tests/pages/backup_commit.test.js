'use strict';
// The backup window's commit view on real workspaces: turning backup on, the pending list with its
// tabs and check boxes, committing the ticked files, and the periodic refresh.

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

// One home, one server and one backup page on the given workspaces.
async function openBackup(t, home, options = {}) {
  return h.openOwnPage(t, chrome.browser, home, 'backup.html',
    { size: h.WINDOW_SIZE.backupCommit, clock: options.clock, beforeLoad: options.beforeLoad });
}

const visibleCards = (page) => page.$$eval('.card', (cards) => cards.filter((c) => !c.hidden).map((c) => c.id));
const globalLine = (page) => page.$eval('#global-status', (el) => ({ hidden: el.hidden, cls: el.className, text: el.textContent }));
const tabs = (page) => page.$$eval('#pending-tabs button', (bs) => bs.map((b) => b.textContent + (b.classList.contains('on') ? '*' : '')));
const rows = (page) => page.$$eval('#pending-list .svnrow', (rs) => rs.map((r) => ({
  checked: r.querySelector('input').checked,
  letter: r.querySelector('.code').textContent,
  cls: r.querySelector('.code').className,
  code: r.querySelector('.code').title,
  file: r.querySelector('.fname').textContent,
})));

test('a folder without backup shows the init card, and turning backup on shows the commit card', async (t) => {
  const home = makeHome();
  const dir = home.folder('plain');
  writeFiles(dir, { 'readme.md': '# hi\n', 'src/main.c': 'int main(){}\n' });
  home.setWorkspaces([dir]);
  const page = await openBackup(t, home);
  assert.deepEqual(await visibleCards(page), ['init-card']);
  assert.equal(await h.isHidden(page, '#init-status'), true);
  await h.screenshot(page, 'backup-init');

  const release = page.server.hold('backup_init');
  await page.click('#btn-init');
  assert.equal(await page.$eval('#btn-init', (b) => b.disabled), true, 'disabled while the call runs');
  assert.match(await page.$eval('#init-status', (el) => el.innerHTML), /^<span class="spin"><\/span>正在开启备份/);
  release();
  await h.idle(page);
  assert.deepEqual(await visibleCards(page), ['main-card']);
  const status = await page.$eval('#init-status', (el) => [el.className, el.textContent]);
  assert.equal(status[0], 'status ok');
  assert.match(status[1], /^✓ 已开启代码备份：本地 Git 仓库 \+ 默认 \.gitignore，已完成首次提交（\d+ 项）$/);
  assert.equal(await page.$eval('#btn-init', (b) => b.disabled), false);
  assert.equal(home.git(dir, 'log', '--format=%s'), '初始备份（鹿灯代码备份）');
  assert.equal(await page.$eval('#pending-list', (el) => el.textContent), '✓ 没有待提交的改动，工作区与上次备份一致');
  assert.equal(await h.textOf(page, '#pending-summary'), '已勾选 0 个文件，共有 0 个文件');
  assert.equal(await page.title(), '提交代码 · 鹿灯');
});

test('the pending list has five tabs with counts and filters by code', async (t) => {
  const home = makeHome();
  const repo = makeRepo(home, 'ws', [{ message: 'base', files: { 'm.txt': 'm\n', 'd.txt': 'd\n', 'r.txt': 'r\n' } }]);
  writeFiles(repo.dir, { 'm.txt': 'changed\n', 'u.txt': 'new\n', 'a.txt': 'staged\n' });
  fs.rmSync(path.join(repo.dir, 'd.txt'));
  home.git(repo.dir, 'add', 'a.txt');
  home.git(repo.dir, 'mv', 'r.txt', 'r2.txt');
  home.setWorkspaces([repo.dir]);
  const page = await openBackup(t, home);
  assert.deepEqual(await visibleCards(page), ['main-card']);
  assert.deepEqual(await tabs(page), ['全部(5)*', '已修改(1)', '已增加(2)', '已删除(1)', '未版本控制(1)']);
  const all = await rows(page);
  const byFile = Object.fromEntries(all.map((r) => [r.file, r]));
  assert.deepEqual(Object.keys(byFile).sort(), ['a.txt', 'd.txt', 'm.txt', 'r.txt -> r2.txt', 'u.txt']);
  assert.ok(all.every((r) => r.checked));
  assert.deepEqual([byFile['u.txt'].letter, byFile['u.txt'].cls, byFile['u.txt'].code], ['A', 'code A', '??']);
  assert.deepEqual([byFile['r.txt -> r2.txt'].letter, byFile['r.txt -> r2.txt'].cls], ['R', 'code R']);
  assert.deepEqual([byFile['d.txt'].letter, byFile['m.txt'].letter, byFile['a.txt'].letter], ['D', 'M', 'A']);
  assert.equal(await page.$eval('#pending-list .code.R', (el) => getComputedStyle(el).color), 'rgb(122, 162, 247)');
  await h.screenshot(page, 'backup-commit');

  const cases = [
    { tab: 1, files: ['m.txt'] },
    { tab: 2, files: ['a.txt', 'u.txt'] },
    { tab: 3, files: ['d.txt'] },
    { tab: 4, files: ['u.txt'] },
    { tab: 0, files: ['a.txt', 'd.txt', 'm.txt', 'r.txt -> r2.txt', 'u.txt'] },
  ];
  const sentBefore = (await h.commandNames(page)).length;
  for (const c of cases) {
    await page.click(`#pending-tabs button:nth-child(${c.tab + 1})`);
    assert.deepEqual((await rows(page)).map((r) => r.file).sort(), c.files, 'tab ' + c.tab);
    assert.ok((await tabs(page))[c.tab].endsWith('*'));
  }
  assert.equal((await h.commandNames(page)).length, sentBefore, 'a tab click does not reload');
});

test('unticked files stay uncommitted', async (t) => {
  const home = makeHome();
  const repo = makeRepo(home, 'ws', [{ message: 'base', files: { 'one.txt': '1\n', 'two.txt': '2\n' } }]);
  writeFiles(repo.dir, { 'one.txt': 'one\n', 'two.txt': 'two\n', 'three.txt': '3\n' });
  home.setWorkspaces([repo.dir]);
  const page = await openBackup(t, home);

  // Untick two.txt, then hide every row but the untracked one: hidden ticked rows are committed.
  const twoBox = await page.evaluateHandle(() => [...document.querySelectorAll('#pending-list .svnrow')]
    .find((r) => r.querySelector('.fname').textContent === 'two.txt').querySelector('input'));
  await twoBox.click();
  assert.equal(await h.textOf(page, '#pending-summary'), '已勾选 2 个文件，共有 3 个文件');
  await page.click('#pending-tabs button:nth-child(5)');
  await page.type('#commit-msg', '  页面提交  ');
  const release = page.server.hold('backup_commit_selected');
  await page.click('#btn-commit');
  assert.equal(await page.$eval('#btn-commit', (b) => b.disabled), true);
  assert.deepEqual(await globalLine(page), { hidden: false, cls: 'status busy', text: '正在提交…' });
  release();
  await h.idle(page);

  const sent = (await h.calls(page)).find((c) => c.command === 'backup_commit_selected');
  assert.deepEqual(sent.args, { path: repo.dir, files: ['one.txt', 'three.txt'], message: '页面提交', push: false });
  const hash = home.git(repo.dir, 'rev-parse', '--short', 'HEAD');
  assert.deepEqual(await globalLine(page), { hidden: false, cls: 'status ok', text: '✓ 已提交 ' + hash + '（2 个文件）：页面提交' });
  assert.equal(home.git(repo.dir, 'show', '--name-only', '--format=%s', 'HEAD'), '页面提交\n\none.txt\nthree.txt');
  assert.equal(home.git(repo.dir, 'status', '--porcelain'), 'M two.txt');
  assert.equal(await page.$eval('#commit-msg', (el) => el.value), '');
  assert.equal(await page.$eval('#btn-commit', (b) => b.disabled), false);
  // The list is loaded again, the tab choice stays, and the remaining file keeps its untick.
  assert.deepEqual(await tabs(page), ['全部(1)', '已修改(1)', '已增加(0)', '已删除(0)', '未版本控制(0)*']);
  assert.equal(await h.textOf(page, '#pending-list'), '（该类别下没有文件）');
  assert.equal(await h.textOf(page, '#pending-summary'), '已勾选 0 个文件，共有 1 个文件');
});

test('an empty message commits as "手动备份" with the local time', async (t) => {
  const home = makeHome();
  const repo = makeRepo(home, 'ws', [{ message: 'base', files: { 'a.txt': 'a\n' } }]);
  writeFiles(repo.dir, { 'a.txt': 'b\n' });
  home.setWorkspaces([repo.dir]);
  const page = await openBackup(t, home);
  const before = new Date();
  await page.click('#btn-commit');
  await h.idle(page);
  const subject = home.git(repo.dir, 'log', '-1', '--format=%s');
  const pad = (n) => String(n).padStart(2, '0');
  const stamp = (d) => `${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
  assert.ok([stamp(before), stamp(new Date())].includes(subject.replace(/^手动备份 /, '')), subject);
  assert.match(subject, /^手动备份 \d\d-\d\d \d\d:\d\d$/);
});

test('committing fails or does nothing with a clear line', async (t) => {
  const home = makeHome();
  const repo = makeRepo(home, 'ws', [{ message: 'base', files: { 'a.txt': 'a\n' } }]);
  writeFiles(repo.dir, { 'gone.txt': 'soon gone\n', 'a.txt': 'edited\n' });
  home.setWorkspaces([repo.dir]);
  const page = await openBackup(t, home);

  // Nothing ticked.
  for (const box of await page.$$('#pending-list input')) await box.click();
  await page.click('#btn-commit');
  assert.deepEqual(await globalLine(page), { hidden: false, cls: 'status err', text: '请先勾选要提交的文件' });
  assert.equal((await h.commandNames(page)).includes('backup_commit_selected'), false);

  // A ticked file removed from disk before the commit: git refuses to stage it.
  for (const box of await page.$$('#pending-list input')) await box.click();
  fs.rmSync(path.join(repo.dir, 'gone.txt'));
  await page.type('#commit-msg', 'keep me');
  await page.click('#btn-commit');
  await h.idle(page);
  const line = await globalLine(page);
  assert.equal(line.cls, 'status err');
  assert.match(line.text, /^提交失败：.+/s);
  assert.equal(await page.$eval('#commit-msg', (el) => el.value), 'keep me');
  assert.equal(await page.$eval('#btn-commit', (b) => b.disabled), false);
  assert.equal(home.git(repo.dir, 'rev-list', '--count', 'HEAD'), '1');
});

test('every reload keeps the ticks of the files still listed, ticks new ones and keeps the chosen tab', async (t) => {
  const home = makeHome();
  const repo = makeRepo(home, 'ws', [{ message: 'base', files: { 'a.txt': 'a\n', 'b.txt': 'b\n', '.env.local.bak': 'k\n' } }]);
  writeFiles(repo.dir, { 'a.txt': 'changed\n', '.env.local.bak': 'secret\n' });
  home.setWorkspaces([repo.dir]);
  const page = await openBackup(t, home, { clock: true });
  await page.click('#pending-tabs button:nth-child(2)');
  const untick = async (name) => (await page.evaluateHandle((n) => [...document.querySelectorAll('#pending-list .svnrow')]
    .find((r) => r.querySelector('.fname').textContent === n).querySelector('input'), name)).click();
  await untick('.env.local.bak');
  assert.equal(await h.textOf(page, '#pending-summary'), '已勾选 1 个文件，共有 2 个文件');

  // The 15-s refresh: the unticked file stays unticked, a file that appears is ticked.
  writeFiles(repo.dir, { 'b.txt': 'changed too\n', 'c.txt': 'new\n' });
  await h.advance(page, 14999);
  assert.equal(await h.textOf(page, '#pending-summary'), '已勾选 1 个文件，共有 2 个文件');
  await h.advance(page, 1);
  await h.idle(page);
  assert.deepEqual(await tabs(page), ['全部(4)', '已修改(3)*', '已增加(1)', '已删除(0)', '未版本控制(1)']);
  assert.equal(await h.textOf(page, '#pending-summary'), '已勾选 3 个文件，共有 4 个文件');
  assert.deepEqual((await rows(page)).map((r) => [r.file, r.checked]),
    [['.env.local.bak', false], ['a.txt', true], ['b.txt', true]]);

  // A selection event reloads the list too, and keeps the ticks as well.
  await untick('b.txt');
  assert.equal(await h.fire(page, 'backup://select'), 1);
  await h.idle(page);
  assert.deepEqual((await rows(page)).map((r) => [r.file, r.checked]),
    [['.env.local.bak', false], ['a.txt', true], ['b.txt', false]]);

  // The commit takes the ticked files only.
  await page.click('#btn-commit');
  await h.idle(page);
  const sent = (await h.calls(page)).find((c) => c.command === 'backup_commit_selected');
  assert.deepEqual(sent.args.files, ['a.txt', 'c.txt']);
  assert.equal(home.git(repo.dir, 'show', '--name-only', '--format=', 'HEAD'), 'a.txt\nc.txt');
  assert.deepEqual((await rows(page)).map((r) => [r.file, r.checked]), [['.env.local.bak', false], ['b.txt', false]]);

  // No tick while a commit runs: the tick is skipped while the commit button is disabled.
  await page.evaluate(() => { document.getElementById('btn-commit').disabled = true; });
  const before = (await h.commandNames(page)).length;
  await h.advance(page, 15000);
  assert.equal((await h.commandNames(page)).length, before);
});

test('a double click on a pending file asks for the comparison of the last backup with the disk', async (t) => {
  const home = makeHome();
  const repo = makeRepo(home, 'ws', [{ message: 'base', files: { 'a.txt': 'a\n', 'old name.txt': 'o\n' } }]);
  writeFiles(repo.dir, { 'a.txt': 'changed\n', '\u3000a b.txt': 'blank first\n' });
  home.git(repo.dir, 'mv', 'old name.txt', 'new name.txt');
  home.setWorkspaces([repo.dir]);
  const page = await openBackup(t, home);
  // Each name as git holds it: blanks and all, a rename as its old and its new path.
  assert.deepEqual((await rows(page)).map((r) => r.file), ['a.txt', 'old name.txt -> new name.txt', '\u3000a b.txt']);
  await page.click('#pending-list .fname');
  await h.idle(page);
  assert.equal((await h.commandNames(page)).includes('open_file_diff'), false, 'a single click does nothing');
  const openEach = async () => {
    for (const name of await page.$$('#pending-list .fname')) await name.click({ count: 2 });
    await h.idle(page);
    return (await h.calls(page)).filter((c) => c.command === 'open_file_diff').map((c) => c.args);
  };
  const opened = await openEach();
  assert.deepEqual(opened, [
    { path: repo.dir, file: 'a.txt', from: 'HEAD', to: 'WORKTREE' },
    { path: repo.dir, file: 'new name.txt', oldFile: 'old name.txt', from: 'HEAD', to: 'WORKTREE' },
    { path: repo.dir, file: '\u3000a b.txt', from: 'HEAD', to: 'WORKTREE' },
  ]);
  const direct = await h.runDriver('open_file_diff', opened[0], home.env, 'backup');
  const line = await globalLine(page);
  if (direct.ok) assert.notEqual(line.cls, 'status err');
  else assert.deepEqual(line, { hidden: false, cls: 'status err', text: '打开对比失败：' + direct.error });

  // The ticked rows are committed by the paths the list gave.
  await page.click('#btn-commit');
  await h.idle(page);
  const sent = (await h.calls(page)).find((c) => c.command === 'backup_commit_selected');
  assert.deepEqual(sent.args.files, ['a.txt', 'new name.txt', '\u3000a b.txt']);
  assert.equal(home.git(repo.dir, 'status', '--porcelain'), '');
  // The line counts the files sent (the reply's count holds the rename's two paths).
  const hash = home.git(repo.dir, 'rev-parse', '--short', 'HEAD');
  assert.match((await globalLine(page)).text, new RegExp('^✓ 已提交 ' + hash + '（3 个文件）：'));
});

test('the GitHub lines tell that nothing is pushed without a sign-in', async (t) => {
  const home = makeHome();
  const repo = makeRepo(home, 'ws', [{ message: 'base', files: { 'a.txt': 'a\n' } }]);
  home.setWorkspaces([repo.dir]);
  const page = await openBackup(t, home);
  // A status that cannot be read counts as no sign-in; a readable one comes from an empty keyring.
  const status = await h.runDriver('backup_github_status', { path: repo.dir }, home.env);
  if (status.ok) assert.equal(JSON.parse(status.value).connected, false, 'the test keyring holds no sign-in');
  assert.equal(await h.textOf(page, '#push-auto-line'), '未登录 GitHub：本次提交仅存本地（登录请到「账号管理」窗口）');
  assert.equal(await h.isHidden(page, '#push-auto-line'), false);
  assert.equal(await h.textOf(page, '#commit-target'), '本地备份（未登录 GitHub）');
});

test('workspaces that cannot be shown leave every card hidden with the reason', async (t) => {
  const cases = [
    { name: 'no workspace listed', workspaces: () => [],
      line: () => ({ cls: 'status err', text: '没有定位到工作区：请从主界面工作区右键菜单进入。' }) },
    { name: 'folder missing', workspaces: (home) => [path.join(home.root, 'vanished')],
      line: (home) => ({ cls: 'status err', text: '工作区目录不存在：\n' + path.join(home.root, 'vanished') }) },
  ];
  for (const c of cases) {
    await t.test(c.name, async (st) => {
      const home = makeHome();
      home.setWorkspaces(c.workspaces(home));
      const page = await openBackup(st, home);
      assert.deepEqual(await visibleCards(page), []);
      const line = await globalLine(page);
      assert.deepEqual({ cls: line.cls, text: line.text }, c.line(home));
    });
  }
});

test('the first listed workspace is shown and a load event keeps the one shown', async (t) => {
  const home = makeHome();
  const first = makeRepo(home, 'first', [{ message: 'base', files: { 'f.txt': 'f\n' } }]);
  const second = makeRepo(home, 'second', [{ message: 'base', files: { 's.txt': 's\n' } }]);
  writeFiles(first.dir, { 'f.txt': 'F\n' });
  writeFiles(second.dir, { 's.txt': 'S\n' });
  home.setWorkspaces([first.dir, second.dir]);
  const page = await openBackup(t, home);
  assert.deepEqual((await rows(page)).map((r) => r.file), ['f.txt']);
  // The second workspace becomes the most recent one; the page keeps the one it shows.
  home.setWorkspaces([second.dir, first.dir]);
  assert.equal(await h.fire(page, 'backup://select'), 1);
  await h.idle(page);
  assert.deepEqual((await rows(page)).map((r) => r.file), ['f.txt']);
  assert.equal(await page.evaluate(() => VIEW), 'commit');
});

test('a commit\'s busy line counts its seconds until its reply, and the count never draws over a newer line', async (t) => {
  const home = makeHome();
  const repo = makeRepo(home, 'ws', [{ message: 'base', files: { 'a.txt': 'a\n' } }]);
  writeFiles(repo.dir, { 'a.txt': 'b\n' });
  home.setWorkspaces([repo.dir]);
  const page = await openBackup(t, home, { clock: true });
  const release = page.server.hold('backup_commit_selected');
  await page.click('#btn-commit');
  assert.deepEqual(await globalLine(page), { hidden: false, cls: 'status busy', text: '正在提交…' });
  await h.advance(page, 1000);
  assert.equal((await globalLine(page)).text, '正在提交…');
  await h.advance(page, 4000);
  assert.equal((await globalLine(page)).text, '正在提交…（已用 5 秒）');
  // A message of another action stays until the commit's own reply.
  await page.evaluate(() => setGlobal('打开对比失败：x', 'err'));
  await h.advance(page, 3000);
  assert.equal((await globalLine(page)).text, '打开对比失败：x');
  release();
  await h.idle(page);
  const hash = home.git(repo.dir, 'rev-parse', '--short', 'HEAD');
  const subject = home.git(repo.dir, 'log', '-1', '--format=%s');
  assert.deepEqual(await globalLine(page), { hidden: false, cls: 'status ok', text: '✓ 已提交 ' + hash + '（1 个文件）：' + subject });
});

test('a success line hides after 8 s unless a newer line replaced it; error lines stay', async (t) => {
  const home = makeHome();
  const repo = makeRepo(home, 'ws', [{ message: 'base', files: { 'a.txt': 'a\n' } }]);
  writeFiles(repo.dir, { 'a.txt': 'b\n' });
  home.setWorkspaces([repo.dir]);
  const page = await openBackup(t, home, { clock: true });
  await page.click('#btn-commit');
  await h.idle(page);
  assert.equal((await globalLine(page)).cls, 'status ok');
  await h.advance(page, 7999);
  assert.equal((await globalLine(page)).hidden, false);
  await h.advance(page, 1);
  assert.equal((await globalLine(page)).hidden, true);

  writeFiles(repo.dir, { 'a.txt': 'c\n' });
  await page.evaluate(() => refreshPending());
  await h.idle(page);
  await page.click('#btn-commit');
  await h.idle(page);
  await h.advance(page, 4000);
  await page.evaluate(() => setGlobal('later note', 'err'));
  await h.advance(page, 60000);
  assert.deepEqual(await globalLine(page), { hidden: false, cls: 'status err', text: 'later note' });
});

// Holds the page's calls of `command` until the test lets each go, in the order it chooses.
async function queueCalls(page, command) {
  await page.evaluate((name) => {
    const real = invoke;
    window.__QUEUED__ = [];
    invoke = (c, a) => (c !== name ? real(c, a) : new Promise((resolve, reject) => {
      window.__QUEUED__.push({ args: a, go: () => real(c, a).then(resolve, reject) });
    }));
  }, command);
  return {
    paths: () => page.evaluate(() => window.__QUEUED__.map((q) => q.args.path)),
    release: (at) => page.evaluate((i) => window.__QUEUED__[i].go(), at),
  };
}

const untickRow = async (page, name) => (await page.evaluateHandle((n) => [...document.querySelectorAll('#pending-list .svnrow')]
  .find((r) => r.querySelector('.fname').textContent === n).querySelector('input'), name)).click();

test('an untick is kept by path through refreshes in which the file is away', async (t) => {
  const home = makeHome();
  const repo = makeRepo(home, 'ws', [{ message: 'base', files: { 'a.txt': 'a\n', 'b.txt': 'b\n', 'old.txt': 'o\n' } }]);
  writeFiles(repo.dir, { 'a.txt': 'changed\n', 'b.txt': 'mine, not yet\n' });
  home.setWorkspaces([repo.dir]);
  const page = await openBackup(t, home, { clock: true });
  await untickRow(page, 'b.txt');

  // Away for one refresh (a stash around a test run), then back: still unticked.
  fs.writeFileSync(path.join(repo.dir, 'b.txt'), 'b\n');
  await h.advance(page, 15000);
  await h.idle(page);
  assert.deepEqual((await rows(page)).map((r) => r.file), ['a.txt']);
  writeFiles(repo.dir, { 'b.txt': 'mine, not yet\n' });
  await h.advance(page, 15000);
  await h.idle(page);
  assert.deepEqual((await rows(page)).map((r) => [r.file, r.checked]), [['a.txt', true], ['b.txt', false]]);

  // A rename unticked by its row keeps both paths unticked, however git shows them next.
  home.git(repo.dir, 'mv', 'old.txt', 'new.txt');
  await h.advance(page, 15000);
  await h.idle(page);
  await untickRow(page, 'old.txt -> new.txt');
  home.git(repo.dir, 'rm', '-q', '--cached', 'new.txt');
  await h.advance(page, 15000);
  await h.idle(page);
  assert.deepEqual((await rows(page)).map((r) => [r.file, r.checked]),
    [['a.txt', true], ['b.txt', false], ['old.txt', false], ['new.txt', false]]);

  await page.click('#btn-commit');
  await h.idle(page);
  const sent = (await h.calls(page)).find((c) => c.command === 'backup_commit_selected');
  assert.deepEqual(sent.args.files, ['a.txt']);
  assert.equal(home.git(repo.dir, 'show', '--name-only', '--format=', 'HEAD'), 'a.txt');
});

test('a late answer for the last workspace is dropped after a switch, and the window names the one it shows', async (t) => {
  const home = makeHome();
  const first = makeRepo(home, 'first', [{ message: 'base', files: { 'f.txt': 'f\n' } }]);
  const second = makeRepo(home, 'second', [{ message: 'base', files: { 's.txt': 's\n' } }]);
  writeFiles(first.dir, { 'f.txt': 'F\n', 'only-in-first.txt': 'x\n' });
  writeFiles(second.dir, { 's.txt': 'S\n' });
  home.setWorkspaces([first.dir, second.dir]);
  const page = await openBackup(t, home);
  assert.deepEqual([await h.textOf(page, '#workspace-title'), await h.textOf(page, '#workspace-folder')], ['first', first.dir]);
  assert.equal(await page.evaluate(() => workspaceLabel()), 'first（' + first.dir + '）');

  const pending = await queueCalls(page, 'backup_pending');
  await page.evaluate(() => { refreshPending(); });
  const selection = await h.answerInPage(page, 'backup_take_selection');
  await selection.answer(JSON.stringify({ path: second.dir, view: 'commit' }));
  await h.fire(page, 'backup://select');
  await page.waitForFunction(() => window.__QUEUED__.length === 2);
  assert.deepEqual(await pending.paths(), [first.dir, second.dir]);
  assert.deepEqual([await h.textOf(page, '#workspace-title'), await h.textOf(page, '#workspace-folder')], ['second', second.dir]);
  // The first workspace's rows are not shown under the second one's name while it loads.
  assert.deepEqual(await rows(page), []);
  await pending.release(1);
  await h.idle(page);
  await pending.release(0);
  await h.idle(page);
  assert.deepEqual((await rows(page)).map((r) => r.file), ['s.txt']);

  await page.click('#btn-commit');
  await page.waitForFunction(() => window.__QUEUED__.length === 3);
  await pending.release(2);
  await h.idle(page);
  const sent = (await h.calls(page)).find((c) => c.command === 'backup_commit_selected');
  assert.deepEqual([sent.args.path, sent.args.files], [second.dir, ['s.txt']]);
  assert.equal(home.git(first.dir, 'rev-list', '--count', 'HEAD'), '1');
});

// Signed in, as the account window would have left it: the workspace's own GitHub status with
// the sign-in that the test keyring does not hold. No token is stored, so a push fails.
const signedIn = (p) => p.evaluateOnNewDocument(() => {
  document.addEventListener('DOMContentLoaded', () => {
    const real = invoke;
    invoke = (c, a) => (c !== 'backup_github_status' ? real(c, a)
      : real(c, a).then((reply) => JSON.stringify({ ...JSON.parse(reply), connected: true, login: 'tester' })));
  }, { capture: true });
});

test('a commit whose push fails is marked as not on GitHub in every window until a push goes through', async (t) => {
  const home = makeHome();
  const repo = makeRepo(home, 'project', [{ message: 'base', files: { 'a.txt': 'a\n', 'b.txt': 'b\n' } }]);
  home.git(repo.dir, 'remote', 'add', 'origin', 'https://github.com/tester/project.git');
  // What a push of the base left: GitHub has it.
  home.git(repo.dir, 'update-ref', 'refs/remotes/origin/main', 'HEAD');
  writeFiles(repo.dir, { 'a.txt': 'changed\n', 'b.txt': 'not now\n' });
  home.setWorkspaces([repo.dir]);
  const page = await openBackup(t, home, { beforeLoad: signedIn });
  assert.equal(await h.textOf(page, '#push-auto-line'), '✓ 提交后将自动推送到 tester/project');
  await untickRow(page, 'b.txt');
  await page.type('#commit-msg', '推送会失败');
  await page.click('#btn-commit');
  await h.idle(page);

  const sent = (await h.calls(page)).find((c) => c.command === 'backup_commit_selected');
  assert.equal(sent.args.push, true);
  const hash = home.git(repo.dir, 'rev-parse', '--short', 'HEAD');
  assert.equal(home.git(repo.dir, 'log', '-1', '--format=%s'), '推送会失败');
  const line = await globalLine(page);
  assert.equal(line.cls, 'status err');
  assert.ok(line.text.startsWith('已提交 ' + hash + '（1 个文件）；推送到 GitHub 失败：'), line.text);
  assert.ok(line.text.length > ('已提交 ' + hash + '（1 个文件）；推送到 GitHub 失败：').length, line.text);
  // Reloaded as after any commit, and the workspace is marked as not yet on GitHub.
  assert.equal(await page.$eval('#commit-msg', (el) => el.value), '');
  assert.deepEqual((await rows(page)).map((r) => [r.file, r.checked]), [['b.txt', false]]);
  const mark = '⚠ 此工作区有已提交的备份尚未推送到 GitHub（tester/project）：下次提交时会一并推送';
  assert.equal(await h.textOf(page, '#push-auto-line'), mark);

  // A window opened afresh (another window, or after a restart) reads the same from the repository.
  const reopened = await h.openPage(chrome.browser, page.server.base, 'backup.html',
    { size: h.WINDOW_SIZE.backupCommit, beforeLoad: signedIn });
  t.after(() => reopened.close());
  await h.idle(reopened);
  assert.equal(await h.textOf(reopened, '#push-auto-line'), mark);

  // Once a push went through (it records what it sent), the next load says so.
  home.git(repo.dir, 'update-ref', 'refs/remotes/origin/main', 'HEAD');
  await h.fire(reopened, 'backup://select');
  await h.idle(reopened);
  assert.equal(await h.textOf(reopened, '#push-auto-line'), '✓ 提交后将自动推送到 tester/project');
});

// A commit's reply is the workspace's that asked for it: a switch while it runs leaves the shown
// workspace's ticks alone, and the line names the workspace it is for.
test('a commit that ends after a switch of workspace applies to the one that asked', async (t) => {
  const home = makeHome();
  const first = makeRepo(home, 'first', [{ message: 'base', files: { 'f.txt': 'f\n', 'same.txt': '1\n' } }]);
  const second = makeRepo(home, 'second', [{ message: 'base', files: { 's.txt': 's\n', 'same.txt': '1\n' } }]);
  writeFiles(first.dir, { 'f.txt': 'F\n', 'same.txt': 'first\n' });
  writeFiles(second.dir, { 's.txt': 'S\n', 'same.txt': 'second, not yet\n' });
  home.setWorkspaces([first.dir, second.dir]);
  const page = await openBackup(t, home, { clock: true });

  const release = page.server.hold('backup_commit_selected');
  await page.click('#btn-commit');
  const selection = await h.answerInPage(page, 'backup_take_selection');
  await selection.answer(JSON.stringify({ path: second.dir, view: 'commit' }));
  await h.fire(page, 'backup://select');
  await page.waitForFunction((dir) => currentPath === dir && pendingLoaded, {}, second.dir);
  await selection.restore();
  // In the second workspace the user keeps its same.txt out.
  await untickRow(page, 'same.txt');
  release();
  await h.idle(page);

  assert.equal(home.git(first.dir, 'show', '--name-only', '--format=', 'HEAD'), 'f.txt\nsame.txt');
  const hash = home.git(first.dir, 'rev-parse', '--short', 'HEAD');
  const line = await globalLine(page);
  assert.equal(line.cls, 'status ok');
  assert.ok(line.text.startsWith('工作区 first（' + first.dir + '）：✓ 已提交 ' + hash + '（2 个文件）：'), line.text);
  assert.deepEqual([await h.textOf(page, '#workspace-title')], ['second']);

  // The second workspace's untick outlives its next refresh that draws the list again (a new
  // file) and its commit.
  writeFiles(second.dir, { 'new.txt': 'n\n' });
  await h.advance(page, 15000);
  await h.idle(page);
  assert.deepEqual((await rows(page)).map((r) => [r.file, r.checked]), [['s.txt', true], ['same.txt', false], ['new.txt', true]]);
  await page.click('#btn-commit');
  await h.idle(page);
  assert.equal(home.git(second.dir, 'show', '--name-only', '--format=', 'HEAD'), 'new.txt\ns.txt');
  assert.equal(home.git(second.dir, 'status', '--porcelain'), 'M same.txt');
  assert.ok((await globalLine(page)).text.startsWith('✓ 已提交 '), 'the shown workspace is not named');
});

// A name that is no UTF-8 reaches the page with U+FFFD in place of its bytes: it names no file,
// so its row is never ticked, says why, and the others commit.
test('a row whose name is no UTF-8 is shown unticked and marked, and the others commit', async (t) => {
  const home = makeHome();
  const repo = makeRepo(home, 'ws', [{ message: 'base', files: { 'a.txt': 'a\n' } }]);
  writeFiles(repo.dir, { 'a.txt': 'changed\n' });
  fs.writeFileSync(Buffer.concat([Buffer.from(repo.dir + '/caf'), Buffer.from([0xe9]), Buffer.from('.txt')]), 'latin-1\n');
  home.setWorkspaces([repo.dir]);
  const page = await openBackup(t, home);
  const shown = await page.$$eval('#pending-list .svnrow', (rs) => rs.map((r) => ({
    file: r.querySelector('.fname').textContent,
    checked: r.querySelector('input').checked,
    disabled: r.querySelector('input').disabled,
    mark: r.querySelector('.lossy-mark') ? r.querySelector('.lossy-mark').textContent : '',
  })));
  assert.deepEqual(shown, [
    { file: 'a.txt', checked: true, disabled: false, mark: '' },
    { file: 'caf\uFFFD.txt', checked: false, disabled: true, mark: '无法提交' },
  ]);
  assert.equal(await h.textOf(page, '#pending-summary'), '已勾选 1 个文件，共有 2 个文件');
  await page.click('#btn-commit');
  await h.idle(page);
  const sent = (await h.calls(page)).find((c) => c.command === 'backup_commit_selected');
  assert.deepEqual(sent.args.files, ['a.txt']);
  assert.equal((await globalLine(page)).cls, 'status ok');
  assert.equal(home.git(repo.dir, 'show', '--name-only', '--format=', 'HEAD'), 'a.txt');
});

test('a refresh that changes nothing redraws nothing', async (t) => {
  const home = makeHome();
  const repo = makeRepo(home, 'ws', [{ message: 'base', files: { 'a.txt': 'a\n', 'b.txt': 'b\n' } }]);
  writeFiles(repo.dir, { 'a.txt': 'changed\n', 'b.txt': 'changed\n', 'c.txt': 'new\n' });
  home.setWorkspaces([repo.dir]);
  const page = await openBackup(t, home, { clock: true });
  await untickRow(page, 'b.txt');
  await page.evaluate(() => document.querySelectorAll('#pending-list .svnrow, #pending-tabs button')
    .forEach((el) => { el.__drawn = true; }));
  const drawnBefore = () => page.$$eval('#pending-list .svnrow, #pending-tabs button', (els) => els.map((el) => el.__drawn === true));
  await h.advance(page, 15000);
  await h.idle(page);
  assert.deepEqual(await drawnBefore(), [true, true, true, true, true, true, true, true]);
  assert.deepEqual((await rows(page)).map((r) => [r.file, r.checked]), [['a.txt', true], ['b.txt', false], ['c.txt', true]]);

  // A change is drawn, with the ticks as they were.
  writeFiles(repo.dir, { 'd.txt': 'new\n' });
  await h.advance(page, 15000);
  await h.idle(page);
  assert.deepEqual((await rows(page)).map((r) => [r.file, r.checked]),
    [['a.txt', true], ['b.txt', false], ['c.txt', true], ['d.txt', true]]);
  assert.equal(await h.textOf(page, '#pending-summary'), '已勾选 3 个文件，共有 4 个文件');
});
