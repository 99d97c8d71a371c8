'use strict';
// The file comparison page: row alignment, the changes and full views on real git comparisons,
// images, binary files and the failure lines.

const fs = require('node:fs');
const path = require('node:path');
const { test, before, after, describe } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { makeHome, makeRepo, writeFiles, lines } = require('./fixtures');

let chrome;

before(async () => { chrome = await h.launchBrowser(); });
after(async () => { await chrome.close(); });

// The comparison window at its own size, served over a home's repositories; close() ends the
// window, the server and the home.
async function openDiffWindow(home) {
  const server = await h.startServer(home.env);
  const page = await h.openPage(chrome.browser, server.base, 'diff.html', { size: h.WINDOW_SIZE.diff });
  await h.idle(page);
  return { page, close: async () => { await page.close(); await server.close(); home.cleanup(); } };
}

// Compact picture of rows: kind, old number, new number.
function shape(rows) {
  return rows.map((r) => r.k + ':' + (r.la == null ? '' : r.la) + ':' + (r.lb == null ? '' : r.lb));
}

describe('sbsRows alignment', () => {
  let server;
  let page;
  before(async () => {
    server = await h.startServer(process.env);
    page = await h.openPage(chrome.browser, server.base, 'diff.html', { bridge: 'none' });
  });
  after(async () => { await page.close(); await server.close(); });

  const ten = Array.from({ length: 10 }, (_, i) => 'l' + (i + 1));
  const cases = [
    {
      name: 'insertion after line 5 (o=5 c=0 n=6 s=2)',
      left: ten, right: [...ten.slice(0, 5), 'x', 'y', ...ten.slice(5)], hunks: [{ o: 5, c: 0, n: 6, s: 2 }],
      expect: ['ctx:1:1', 'ctx:2:2', 'ctx:3:3', 'ctx:4:4', 'ctx:5:5', 'add::6', 'add::7', 'ctx:6:8', 'ctx:7:9',
        'ctx:8:10', 'ctx:9:11', 'ctx:10:12'],
      near: [false, false, false, true, true, true, true, true, true, false, false, false],
    },
    {
      name: 'deletion of lines 6 and 7 (o=6 c=2 n=5 s=0)',
      left: ten, right: [...ten.slice(0, 5), ...ten.slice(7)], hunks: [{ o: 6, c: 2, n: 5, s: 0 }],
      expect: ['ctx:1:1', 'ctx:2:2', 'ctx:3:3', 'ctx:4:4', 'ctx:5:5', 'del:6:', 'del:7:', 'ctx:8:6', 'ctx:9:7',
        'ctx:10:8'],
    },
    {
      name: 'empty old side (o=0 c=0 n=1 s=3)',
      left: [], right: ['a', 'b', 'c'], hunks: [{ o: 0, c: 0, n: 1, s: 3 }],
      expect: ['add::1', 'add::2', 'add::3'],
    },
    {
      name: 'two pairs then one added line (o=3 c=2 n=3 s=3)',
      left: ['1', '2', 'old3', '4', '5'], right: ['1', '2', 'new3', '4', 'extra', '5'], hunks: [{ o: 3, c: 2, n: 3, s: 3 }],
      expect: ['ctx:1:1', 'ctx:2:2', 'chg:3:3', 'ctx:4:4', 'add::5', 'ctx:5:6'],
    },
    {
      name: 'lines that disagree with the hunks become padding rows',
      left: ['a', 'b', 'c'], right: ['a'], hunks: [{ o: 3, c: 1, n: 1, s: 1 }],
      expect: ['padl:1:', 'padl:2:', 'chg:3:1'],
    },
    {
      name: 'rows end where the lines end, and the hunks beyond are counted',
      left: ['x', 'b'], right: ['a', 'b', 'c'], hunks: [{ o: 1, c: 1, n: 1, s: 1 }, { o: 3, c: 1, n: 3, s: 1 }],
      expect: ['chg:1:1', 'ctx:2:2'], cut: [true, 1],
    },
    {
      name: 'a hunk cut inside is counted',
      left: [], right: ['a', 'b'], hunks: [{ o: 0, c: 0, n: 1, s: 5 }],
      expect: ['add::1', 'add::2'], cut: [true, 1],
    },
    {
      name: 'no hunks: every line a context row',
      left: ['a', 'b'], right: ['a', 'b'], hunks: [],
      expect: ['ctx:1:1', 'ctx:2:2'],
      near: [false, false],
    },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const rows = await page.evaluate((l, r, hk) => sbsRows(l, r, hk), c.left, c.right, c.hunks);
      assert.deepEqual(shape(rows), c.expect);
      if (c.near) assert.deepEqual(rows.map((r) => r.near), c.near);
      const cut = await page.evaluate((l, r, hk) => { const rs = sbsRows(l, r, hk); return [rs.cut, rs.hunksLeft]; },
        c.left, c.right, c.hunks);
      assert.deepEqual(cut, c.cut || [false, 0]);
    });
  }

  test('pair rows carry both texts and the change kind', async () => {
    const rows = await page.evaluate(() => sbsRows(['same', 'old'], ['same', 'new'], [{ o: 1, c: 2, n: 1, s: 2 }]));
    assert.deepEqual(rows.map((r) => [r.k, r.a, r.b, r.near]), [['ctx', 'same', 'same', true], ['chg', 'old', 'new', true]]);
  });
});

describe('comparisons of a real repository', () => {
  let home;
  let repo;
  let page;
  let close;
  const twenty = (n) => 'line ' + n;

  before(async () => {
    h.invokeBin();
    home = makeHome();
    repo = makeRepo(home, 'ws', [
      { message: 'first', files: { 'a.txt': lines(20, twenty), 'same.txt': 'x\ny\n', 'near.txt': lines(12, twenty),
        'pic.png': pngBytes(1), 'keep.png': pngBytes(2), 'data.bin': Buffer.from([1, 0, 2, 3]) } },
      { message: 'second', files: {
        'a.txt': lines(20, (n) => (n === 5 || n === 16 ? 'changed ' + n : twenty(n))),
        'near.txt': lines(12, (n) => (n === 5 || n === 9 ? 'changed ' + n : twenty(n))),
        'pic.png': pngBytes(3), 'only-new.png': pngBytes(4),
        'big.txt': lines(6100, (n) => 'row ' + n + ' ' + 'x'.repeat(60)),
        'long.json': '{"k":"' + 'v'.repeat(1024 * 1024) + '"}\n',
        'long.txt': lines(20000, (n) => 'entry ' + n) } },
      { message: 'third', files: {
        'long.txt': lines(20000, (n) => (n === 3 || n % 1000 === 0 && n >= 7000 ? 'changed ' + n : 'entry ' + n)),
        'far.txt': lines(8000, (n) => 'entry ' + n) } },
      { message: 'fourth', files: { 'far.txt': lines(8000, (n) => (n === 7000 ? 'changed 7000' : 'entry ' + n)) } },
    ]);
    ({ page, close } = await openDiffWindow(home));
  });
  after(async () => { await close(); });

  async function show(file, from, to) {
    await page.evaluate((r) => showRequest(r), { path: repo.dir, file, from, to });
    await h.idle(page);
  }
  // Rows are read inside the page in one step: $$eval would make a handle of each of thousands.
  const tableKinds = () => page.evaluate(() => Array.from(document.querySelectorAll('table.sbs tr'), (tr) => tr.className || 'ctx'));

  test('the changes view keeps two context rows around each change and folds the rest', async () => {
    await page.evaluate(() => { MODE = 'changes'; });
    await show('a.txt', repo.ids[0], repo.ids[1]);
    assert.equal(await h.textOf(page, '#diff-title'), 'a.txt');
    const sub = await page.$eval('#diff-sub', (el) => el.innerHTML);
    assert.equal(sub, '左（旧）：<b>' + repo.ids[0].slice(0, 7) + '</b> ↔ 右（新）：<b>' + repo.ids[1].slice(0, 7) +
      '</b>　—　在下方切换 只看差异 / 全部内容');
    assert.deepEqual(await tableKinds(), ['gap', 'ctx', 'ctx', 'chg', 'ctx', 'ctx', 'gap', 'ctx', 'ctx', 'chg', 'ctx', 'ctx', 'gap']);
    const cells = await page.$$eval('table.sbs tr.chg td', (tds) => tds.map((td) => td.textContent));
    assert.deepEqual(cells.slice(0, 4), ['5', 'line 5', '5', 'changed 5']);
    assert.equal(await page.$eval('table.sbs tr.gap td', (td) => [td.colSpan, td.textContent].join('|')),
      '4|··· 相同内容已折叠 ···');
    assert.deepEqual(await page.$$eval('.modes button', (bs) => bs.map((b) => b.textContent + ':' + b.className)),
      ['仅看差异:on', '查看全文件:']);
    await h.screenshot(page, 'diff-changes');
  });

  test('three equal lines between two changes leave no gap between them', async () => {
    await show('near.txt', repo.ids[0], repo.ids[1]);
    assert.deepEqual(await tableKinds(), ['gap', 'ctx', 'ctx', 'chg', 'ctx', 'ctx', 'ctx', 'chg', 'ctx', 'ctx', 'gap']);
  });

  test('switching modes redraws without a command and the mode holds for the next request', async () => {
    await show('a.txt', repo.ids[0], repo.ids[1]);
    const before = (await h.commandNames(page)).length;
    await page.click('.modes button:nth-child(2)');
    assert.equal((await tableKinds()).length, 20);
    assert.deepEqual(await page.$$eval('.modes button', (bs) => bs.map((b) => b.className)), ['', 'on']);
    assert.equal((await h.commandNames(page)).length, before, 'no command for a mode switch');
    await show('near.txt', repo.ids[0], repo.ids[1]);
    assert.equal((await tableKinds()).length, 12, 'the full view holds for the next file');
    await page.click('.modes button:nth-child(1)');
    assert.equal((await tableKinds()).filter((k) => k === 'gap').length, 2);
  });

  test('an unchanged file shows the no-difference note in the changes view and its lines in full', async () => {
    await page.evaluate(() => { MODE = 'changes'; });
    await show('same.txt', repo.ids[0], repo.ids[1]);
    assert.equal(await page.$('table.sbs'), null);
    assert.equal(await h.textOf(page, '#content .status'), '✓ 两个版本之间这个文件没有差异。');
    assert.equal(await page.$eval('#content .status', (el) => getComputedStyle(el).color), 'rgb(62, 207, 142)');
    await page.click('.modes button:nth-child(2)');
    assert.deepEqual(await tableKinds(), ['ctx', 'ctx']);
    await page.evaluate(() => { MODE = 'changes'; });
  });

  test('a file missing at both points gives the no-difference note in either mode', async () => {
    for (const mode of ['changes', 'full']) {
      await page.evaluate((m) => { MODE = m; }, mode);
      await show('no/such.txt', repo.ids[0], repo.ids[1]);
      assert.equal(await h.textOf(page, '#content .status'), '✓ 两个版本之间这个文件没有差异。', mode);
    }
    await page.evaluate(() => { MODE = 'changes'; });
  });

  test('the work tree is compared as its own side, an untracked file as added lines', async () => {
    writeFiles(repo.dir, { 'a.txt': lines(20, (n) => (n === 10 ? 'edited on disk' : twenty(n))), 'new.txt': 'one\ntwo\n' });
    try {
      await show('a.txt', 'HEAD', 'WORKTREE');
      assert.match(await h.textOf(page, '#diff-sub'), /右（新）：当前工作区/);
      assert.equal((await tableKinds()).filter((k) => k === 'chg').length, 3, 'lines 5, 10 and 16 differ from HEAD');
      await show('new.txt', 'HEAD', 'WORKTREE');
      assert.deepEqual(await tableKinds(), ['add', 'add']);
      assert.deepEqual(await page.$$eval('table.sbs tr td', (tds) => tds.map((td) => td.textContent)),
        ['', '', '1', 'one', '', '', '2', 'two']);
    } finally {
      home.git(repo.dir, 'checkout', '-q', '--', 'a.txt');
      fs.rmSync(path.join(repo.dir, 'new.txt'));
    }
  });

  // Every row drawn holds the texts of the lines it numbers: the rows end where the reply's lines
  // end, and the note under them says how many changes lie beyond.
  const lastRow = () => page.evaluate(() => {
    const trs = document.querySelectorAll('table.sbs tr');
    return Array.from(trs[trs.length - 1].cells, (td) => td.textContent);
  });
  const emptyNumbered = () => page.evaluate(() => Array.from(document.querySelectorAll('table.sbs tr')).filter((tr) => tr.cells.length === 4 &&
    ((tr.cells[0].textContent !== '' && tr.cells[1].textContent === '') ||
     (tr.cells[2].textContent !== '' && tr.cells[3].textContent === ''))).length);

  test('a pair cut at 6000 lines draws no row past the cut and counts the changes beyond it', async () => {
    const cases = [
      { file: 'big.txt', from: 0, to: 1, mode: 'full', rows: 6000, last: ['', '', '6000', 'row 6000 ' + 'x'.repeat(60)],
        note: '仅显示前 6000 行；其后还有 1 处改动' },
      { file: 'long.txt', from: 1, to: 2, mode: 'full', rows: 6000, last: ['6000', 'entry 6000', '6000', 'entry 6000'],
        note: '仅显示前 6000 行；其后还有 14 处改动' },
      { file: 'long.txt', from: 1, to: 2, mode: 'changes', note: '仅显示前 6000 行；其后还有 14 处改动' },
    ];
    for (const c of cases) {
      await page.evaluate((m) => { MODE = m; }, c.mode);
      await show(c.file, repo.ids[c.from], repo.ids[c.to]);
      assert.equal(await h.textOf(page, '#content .note'), c.note, c.file + ' ' + c.mode);
      assert.equal(await emptyNumbered(), 0, c.file + ' ' + c.mode);
      if (c.rows) {
        assert.equal((await tableKinds()).length, c.rows, c.file);
        assert.deepEqual(await lastRow(), c.last, c.file);
      }
    }
    assert.equal((await tableKinds()).filter((k) => k === 'chg').length, 1, 'the change at line 3');
    await page.evaluate(() => { MODE = 'changes'; });
  });

  test('a change past the shown lines is announced, never called no difference', async () => {
    for (const mode of ['changes', 'full']) {
      await page.evaluate((m) => { MODE = m; }, mode);
      await show('far.txt', repo.ids[2], repo.ids[3]);
      assert.equal(await page.$('#content .status'), null, mode);
      assert.equal(await h.textOf(page, '#content .note'), '仅显示前 6000 行；其后还有 1 处改动', mode);
      assert.equal(await emptyNumbered(), 0, mode);
    }
    await page.evaluate(() => { MODE = 'changes'; });
  });

  test('a pair cut at its size shows its first part, the cut line marked', async () => {
    await show('long.json', repo.ids[0], repo.ids[1]);
    // The one added line goes on past the bound: more of its change follows.
    assert.equal(await h.textOf(page, '#content .note'), '仅显示开头部分（超过 1 MiB）；其后还有 1 处改动');
    assert.deepEqual(await tableKinds(), ['add']);
    const text = await page.$eval('table.sbs td.new', (td) => td.textContent);
    assert.ok(text.startsWith('{"k":"vvv') && text.endsWith('…（此行过长，已截断）'), text.slice(-40));
  });

  test('a file beyond the compare limit is told in one line with both sizes', async () => {
    await page.evaluate(() => {
      DATA = { differ: true, file: 'huge.log', left: { label: 'abc1234', size: 70000000 },
        right: { label: '当前工作区', size: 80000000 }, tooLarge: true };
      render();
    });
    assert.equal(await h.textOf(page, '#diff-sub'),
      '文件超过 64 MiB，不逐行对比：左（旧）abc1234 66.8 MiB，右（新）当前工作区 76.3 MiB；两个版本不同。');
    assert.equal(await page.$eval('#content', (el) => el.children.length), 0);
    await page.evaluate(() => { DATA.differ = false; render(); });
    assert.match(await h.textOf(page, '#diff-sub'), /；两个版本相同。$/);
  });

  test('the full view of a long file lays out only the rows that come into view', async () => {
    await page.evaluate(() => { MODE = 'changes'; });
    await show('long.txt', repo.ids[1], repo.ids[2]);
    await page.click('.modes button:nth-child(2)');
    // The rows lie in blocks that the engine lays out only as they come into view.
    const blocks = await page.$$eval('.table-box > .rows', (bs) => bs.map((b) => getComputedStyle(b).contentVisibility));
    assert.ok(blocks.length > 1, 'rows in blocks');
    assert.deepEqual([...new Set(blocks)], ['auto']);
    assert.equal((await tableKinds()).length, 6000);
    await h.screenshot(page, 'diff-long-full');
    await page.evaluate(() => { MODE = 'changes'; });
  });

  test('images are shown side by side, a missing side as a box, equal pictures with a note', async () => {
    await show('pic.png', repo.ids[0], repo.ids[1]);
    assert.equal(await h.textOf(page, '#diff-sub'), '图片对比（左右为两个版本；改尺寸不参与对比）');
    assert.equal(await page.$('.modes'), null, 'no mode buttons for images');
    const panes = await page.$$eval('.img-pane', (ps) => ps.map((p) => ({
      label: p.querySelector('.label').textContent,
      src: p.querySelector('img') ? p.querySelector('img').getAttribute('src').slice(0, 22) : null,
      alt: p.querySelector('img') ? p.querySelector('img').alt : null,
      missing: p.querySelector('.missing') ? p.querySelector('.missing').textContent : null,
    })));
    assert.deepEqual(panes.map((p) => p.src), ['data:image/png;base64,', 'data:image/png;base64,']);
    assert.deepEqual(panes.map((p) => p.alt), panes.map((p) => p.label));
    assert.equal(await page.$('#content > .status'), null, 'different pictures: no sameness note');
    await h.screenshot(page, 'diff-image');

    await show('only-new.png', repo.ids[0], repo.ids[1]);
    const sides = await page.$$eval('.img-pane', (ps) => ps.map((p) => (p.querySelector('.missing')
      ? p.querySelector('.missing').textContent : 'img')));
    assert.deepEqual(sides, ['（该版本不存在此文件）', 'img']);

    await show('keep.png', repo.ids[0], repo.ids[1]);
    assert.equal(await h.textOf(page, '#content > .status'), '✓ 两个版本的图片内容完全相同。');

    await show('gone.png', repo.ids[0], repo.ids[1]);
    assert.equal((await page.$$('.img-pane .missing')).length, 2);
    assert.equal(await page.$('#content > .status'), null);
  });

  test('a binary file against the work tree shows the binary message only', async () => {
    await show('data.bin', 'HEAD', 'WORKTREE');
    assert.equal(await h.textOf(page, '#diff-sub'), '二进制文件，无法按行对比。');
    assert.equal(await page.$eval('#content', (el) => el.children.length), 0);
  });

  test('a comparison that cannot load shows "加载失败：" with the error and keeps the heading', async () => {
    const cases = [
      { request: { path: repo.dir, file: 'a.txt', from: 'not-a-rev!', to: 'WORKTREE' }, error: '无效的提交号' },
      { request: { path: path.join(home.root, 'missing'), file: 'a.txt', from: 'HEAD', to: 'WORKTREE' },
        error: '目录不存在：' + path.join(home.root, 'missing') },
    ];
    for (const c of cases) {
      await page.evaluate((r) => showRequest(r), c.request);
      await h.idle(page);
      assert.equal(await h.textOf(page, '#diff-sub'), '加载失败：' + c.error);
      assert.equal(await h.textOf(page, '#diff-title'), 'a.txt');
      assert.equal(await page.$eval('#content', (el) => el.children.length), 0);
    }
  });

  test('file names and labels that look like markup show literally', async () => {
    writeFiles(repo.dir, { 'a<b>&"q\'.txt': 'text\n' });
    try {
      await show('a<b>&"q\'.txt', 'HEAD', 'WORKTREE');
      assert.equal(await h.textOf(page, '#diff-title'), 'a<b>&"q\'.txt');
      assert.equal(await page.$('#diff-title b'), null);
    } finally {
      fs.rmSync(path.join(repo.dir, 'a<b>&"q\'.txt'));
    }
  });

  test('of two requests under way the later one wins, whatever reply comes last', async () => {
    await page.evaluate((dir, a, b) => {
      showRequest({ path: dir, file: 'big.txt', from: a, to: b });
      showRequest({ path: dir, file: 'near.txt', from: a, to: b });
    }, repo.dir, repo.ids[0], repo.ids[1]);
    await h.idle(page);
    assert.equal(await h.textOf(page, '#diff-title'), 'near.txt');
    assert.equal(await page.$('#content .note'), null, 'the big file is not drawn');
    assert.equal((await tableKinds()).filter((k) => k === 'chg').length, 2);
  });

  test('a load event takes the waiting request as far as the driver hands one out', async () => {
    const before = await page.evaluate(() => [document.getElementById('diff-title').textContent,
      document.getElementById('diff-sub').innerHTML, document.getElementById('content').innerHTML]);
    const taken = await h.runDriver('backup_take_diff_payload', {}, home.env);
    assert.equal(await h.fire(page, 'diff://load'), 1, 'subscribed once');
    await h.idle(page);
    const names = await h.commandNames(page);
    assert.equal(names[names.length - 1], 'backup_take_diff_payload');
    const now = await page.evaluate(() => [document.getElementById('diff-title').textContent,
      document.getElementById('diff-sub').innerHTML, document.getElementById('content').innerHTML]);
    if (taken.ok) {
      // Nothing waits in a fresh process: the page stays exactly as it was.
      assert.deepEqual(taken.value === null ? null : JSON.parse(taken.value).file, null);
      assert.deepEqual(now, before);
    } else {
      assert.deepEqual(now.slice(0, 1), before.slice(0, 1));
      assert.equal(await h.textOf(page, '#diff-sub'), '取对比参数失败：' + taken.error);
    }
  });
});

// Changes that no line shows, or that the lines shown hide, are each told in one line, and the
// no-difference note comes only where git names no change.
describe('what changed without a row to show it', () => {
  let home;
  let repo;
  let page;
  let close;
  const MiB = 1024 * 1024;
  const longLine = 'x'.repeat(MiB + MiB / 5) + '\n';

  before(async () => {
    h.invokeBin();
    home = makeHome();
    repo = makeRepo(home, 'notes', [
      { message: 'first', files: { 'run.sh': 'echo hi\n', 'crlf.txt': 'a\nb\nc\n', 'final.txt': 'a\nb\n',
        'gone.txt': 'bye\n', 'long.txt': longLine } },
    ]);
    const first = repo.ids[0];
    const other = home.git(repo.dir, 'commit-tree', 'HEAD^{tree}', '-p', 'HEAD', '-m', 'other');
    home.git(repo.dir, 'update-index', '--add', '--cacheinfo', '160000,' + first + ',sub');
    home.git(repo.dir, 'commit', '-q', '-m', 'submodule');
    home.git(repo.dir, 'update-index', '--cacheinfo', '160000,' + other + ',sub');
    home.git(repo.dir, 'commit', '-q', '-m', 'submodule moved');
    repo.ids.push(home.git(repo.dir, 'rev-parse', 'HEAD~1'), home.git(repo.dir, 'rev-parse', 'HEAD'));
    repo.commits = { first, other };

    fs.chmodSync(path.join(repo.dir, 'run.sh'), 0o755);
    const changed = Buffer.from(longLine);
    changed[MiB + 1000] = 'y'.charCodeAt(0);
    writeFiles(repo.dir, { 'crlf.txt': 'a\r\nb\r\nc\r\n', 'final.txt': 'a\nb', 'long.txt': changed,
      'staged-empty.txt': '', 'loose-empty.txt': '', 'loose.log': lines(20000, (n) => 'entry ' + n) });
    home.git(repo.dir, 'add', 'staged-empty.txt');
    fs.rmSync(path.join(repo.dir, 'gone.txt'));

    ({ page, close } = await openDiffWindow(home));
  });
  after(async () => { await close(); });

  async function show(file, from, to, mode = 'changes') {
    await page.evaluate((m) => { MODE = m; }, mode);
    await page.evaluate((r) => showRequest(r), { path: repo.dir, file, from, to });
    await h.idle(page);
  }
  const notes = () => page.$$eval('#content .change-note', (ns) => ns.map((n) => n.textContent));
  const okStatus = () => page.$('#content .status');
  const tableKinds = () => page.evaluate(() => Array.from(document.querySelectorAll('table.sbs tr'), (tr) => tr.className || 'ctx'));

  test('a mode, a submodule, a new or a deleted file is named, never called no difference', async () => {
    const short = (id) => id.slice(0, 7);
    const cases = [
      { file: 'run.sh', note: '文件权限改变：100644 → 100755', full: ['ctx'] },
      { file: 'sub', from: repo.ids[1], to: repo.ids[2],
        note: '子模块提交改变：' + short(repo.commits.first) + ' → ' + short(repo.commits.other), full: [] },
      { file: 'sub', from: repo.ids[0], to: repo.ids[1], note: '子模块提交改变：（无） → ' + short(repo.commits.first), full: [] },
      { file: 'staged-empty.txt', note: '旧版本中没有此文件（新文件）', full: [] },
      { file: 'loose-empty.txt', note: '旧版本中没有此文件（新文件）', full: [] },
      { file: 'gone.txt', note: '新版本中没有此文件（已删除）', full: ['del'] },
    ];
    for (const c of cases) {
      for (const mode of ['changes', 'full']) {
        await show(c.file, c.from || 'HEAD', c.to || 'WORKTREE', mode);
        const what = c.file + ' ' + mode;
        assert.deepEqual(await notes(), [c.note], what);
        assert.equal(await okStatus(), null, what);
        if (mode === 'full') assert.deepEqual(await tableKinds(), c.full, what);
      }
    }
    await h.screenshot(page, 'diff-mode-note');
  });

  test('a change of line ends only marks its rows and names the ends', async () => {
    await show('crlf.txt', 'HEAD', 'WORKTREE');
    assert.deepEqual(await tableKinds(), ['chg', 'chg', 'chg']);
    assert.deepEqual(await notes(), ['1 处改动只是换行符不同（LF → CRLF）']);
    await show('final.txt', 'HEAD', 'WORKTREE');
    assert.deepEqual(await tableKinds(), ['ctx', 'chg']);
    assert.deepEqual(await notes(), ['1 处改动只是换行符不同（LF → 无换行符）']);
    assert.equal(await okStatus(), null);
  });

  test('a change past a cut line or a cut hunk says that more follows', async () => {
    await show('long.txt', 'HEAD', 'WORKTREE');
    // The shown parts are equal; git says the line changed.
    assert.deepEqual(await tableKinds(), ['chg']);
    assert.equal(await h.textOf(page, '#content .note'), '仅显示开头部分（超过 1 MiB）；其后还有 1 处改动');
    await show('loose.log', 'HEAD', 'WORKTREE');
    assert.equal((await tableKinds()).length, 6000);
    assert.deepEqual(await notes(), ['旧版本中没有此文件（新文件）']);
    assert.equal(await h.textOf(page, '#content .note'), '仅显示前 6000 行；其后还有 1 处改动');
  });

  test('hunks that cannot be laid on the lines are told in one line, with no row', async () => {
    await page.evaluate(() => {
      DATA = { file: 'f.txt', hunks: [{ o: 1, c: 1, n: 1, s: 1 }], left: { label: 'abc1234', lines: [] },
        right: { label: '当前工作区', lines: [] }, truncated: false, unaligned: true };
      render();
    });
    assert.deepEqual(await notes(), ['两个版本的行无法与 git 给出的改动对齐，不逐行显示。']);
    assert.equal(await page.$('table.sbs'), null);
    assert.equal(await okStatus(), null);
  });
});

// A tiny valid PNG whose pixel value differs by seed.
function pngBytes(seed) {
  const zlib = require('node:zlib');
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([len, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(8, 0);
  header.writeUInt32BE(8, 4);
  header[8] = 8; header[9] = 2; header[10] = 0; header[11] = 0; header[12] = 0;
  const raw = Buffer.alloc(8 * (1 + 8 * 3));
  for (let y = 0; y < 8; y++) {
    for (let x = 0; x < 8; x++) {
      const at = y * 25 + 1 + x * 3;
      raw[at] = (seed * 60) & 0xff; raw[at + 1] = (x * 30) & 0xff; raw[at + 2] = (y * 30) & 0xff;
    }
  }
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}
