'use strict';
// What the pages share: the missing-bridge behaviour, the error banner, escaping, and the
// use of a bridge that offers invoke on its top level.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

let server;
let chrome;

before(async () => {
  server = await h.startServer(process.env);
  chrome = await h.launchBrowser();
});

after(async () => {
  await chrome.close();
  await server.close();
});

test('without a bridge each page stays inert as its rules say', async () => {
  const cases = [
    { page: 'toast.html', selector: '#toast-body', expect: /^（暂无内容）$/ },
    { page: 'diff.html', selector: '#diff-sub', expect: /命令桥不可用.*：http:\/\/127\.0\.0\.1:\d+\/diff\.html\?v=1788025298$/ },
    { page: 'backup.html', selector: '#global-status', expect: /__BRIDGE__.*：http:\/\/127\.0\.0\.1:\d+\/backup\.html\?v=1788025298$/ },
  ];
  for (const c of cases) {
    const page = await h.openPage(chrome.browser, server.base, c.page, { bridge: 'none' });
    assert.match(await h.textOf(page, c.selector), c.expect, c.page);
    assert.deepEqual(page.scriptErrors, [], c.page);
    if (c.page === 'backup.html') {
      assert.equal(await page.$eval('#global-status', (el) => el.className), 'status err');
      for (const card of ['#init-card', '#main-card', '#hist-card']) {
        assert.equal(await h.isHidden(page, card), true, card);
      }
      assert.equal(await h.textOf(page, '#page-title'), '提交代码');
    }
    if (c.page === 'diff.html') assert.equal(await h.textOf(page, '#diff-title'), '文件对比');
    // Nothing is wired: a click on the toast's close button sends nothing and raises nothing.
    if (c.page === 'toast.html') {
      await page.click('#toast-close');
      assert.deepEqual(page.scriptErrors, []);
    }
    await page.close();
  }
});

test('every script error adds one more banner at the top, the later one on top', async () => {
  for (const name of ['toast.html', 'diff.html', 'backup.html']) {
    const page = await h.openPage(chrome.browser, server.base, name, { bridge: 'none' });
    await page.addScriptTag({ content:
      "setTimeout(function () { throw new Error('first <b>x</b>'); }, 0);" +
      "setTimeout(function () { throw new Error('second'); }, 0);" });
    await page.waitForFunction(() => document.querySelectorAll('pre').length === 2);
    const banners = await page.$$eval('pre', (els) => els.map((el) => {
      const s = getComputedStyle(el);
      return { text: el.textContent, position: s.position, top: s.top, z: s.zIndex, html: el.innerHTML,
        background: s.backgroundColor, parent: el.parentElement.tagName };
    }));
    // An added script has no source address: the banner names it "?".
    assert.match(banners[0].text, /^JS 错误: Uncaught Error: first <b>x<\/b>\n@ \?:1:\d+$/, name);
    assert.match(banners[1].text, /^JS 错误: Uncaught Error: second\n@ /, name);
    assert.ok(banners[0].html.includes('&lt;b&gt;'), 'the message is text, not markup');
    for (const b of banners) {
      assert.deepEqual([b.position, b.top, b.z, b.background, b.parent],
        ['fixed', '0px', '99999', 'rgb(90, 29, 29)', 'BODY'], name);
    }
    await page.close();
  }
});

test("an error inside the page's own script names the page address, line and column", async () => {
  const page = await h.openPage(chrome.browser, server.base, 'diff.html', { bridge: 'none' });
  // render() without a payload fails inside the page script.
  await page.addScriptTag({ content: 'setTimeout(function () { render(); }, 0);' });
  await page.waitForSelector('pre');
  assert.match(await h.textOf(page, 'pre'),
    /^JS 错误: Uncaught TypeError: .+\n@ http:\/\/127\.0\.0\.1:\d+\/diff\.html\?v=1788025298:\d+:\d+$/);
  await page.close();
});

test('escapeHtml turns every special character into text and null into nothing', async () => {
  for (const name of ['diff.html', 'backup.html']) {
    const page = await h.openPage(chrome.browser, server.base, name, { bridge: 'none' });
    const results = await page.evaluate(() => [null, undefined, '<b>&"\'</b>', 0, 'plain']
      .map((v) => escapeHtml(v)));
    assert.deepEqual(results, ['', '', '&lt;b&gt;&amp;&quot;&#39;&lt;/b&gt;', '0', 'plain'], name);
    await page.close();
  }
});

test('a bridge with only a top-level invoke is used for the commands', async () => {
  for (const [name, first] of [['toast.html', 'toast_take_payload'], ['diff.html', 'backup_take_diff_payload'],
    ['backup.html', 'backup_overview']]) {
    const page = await h.openPage(chrome.browser, server.base, name, { bridge: 'topLevel' });
    await page.waitForFunction(() => window.__CALLS__.length > 0);
    const sent = await h.calls(page);
    assert.deepEqual(sent[0], { command: first, args: {} }, name);
    await page.close();
  }
});

test('the palette and the fonts are those of the shared look', async () => {
  for (const name of ['toast.html', 'diff.html', 'backup.html', 'account.html', 'quicksay.html']) {
    const page = await h.openPage(chrome.browser, server.base, name, { bridge: 'none' });
    const look = await page.evaluate(() => {
      const root = getComputedStyle(document.documentElement);
      const body = getComputedStyle(document.body);
      const vars = {};
      for (const v of ['--bg', '--card', '--line', '--fg', '--muted', '--accent', '--ok', '--err']) {
        vars[v] = root.getPropertyValue(v).trim();
      }
      return { vars, bg: body.backgroundColor, fg: body.color, font: body.fontFamily, size: body.fontSize,
        lang: document.documentElement.lang, charset: document.characterSet };
    });
    assert.equal(look.vars['--bg'], '#101418');
    assert.equal(look.vars['--accent'], '#4c9ffe');
    assert.equal(look.vars['--err'], name === 'toast.html' ? '' : '#ff6b6b', name);
    assert.equal(look.bg, 'rgb(16, 20, 24)');
    assert.equal(look.fg, 'rgb(232, 237, 242)');
    assert.equal(look.font, '"Segoe UI", "Microsoft YaHei", sans-serif');
    assert.equal(look.size, '13px');
    assert.equal(look.lang, 'zh-CN');
    assert.equal(look.charset, 'UTF-8');
    await page.close();
  }
});

// The shared parts and each page's own values together: buttons, status boxes and the spinner.
test('buttons, status boxes and the spinner have the shared look with each page its own sizes', async () => {
  const large = { button: ['7px 14px', '12.5px'], disabled: ['0.45', 'wait'], danger: true,
    status: ['9px 10px', '18px'], looks: true, spin: '11px' };
  const pages = {
    'account.html': large,
    'backup.html': large,
    'diff.html': { button: ['5px 12px', '12px'], disabled: ['1', 'pointer'], status: ['9px 10px', '0px'],
      looks: false, spin: '11px' },
    'toast.html': { button: ['5px 12px', '12px'], disabled: ['1', 'pointer'] },
    'quicksay.html': { button: ['8px 18px', '13px'], disabled: ['0.5', 'wait'], status: ['8px 10px', '34px'],
      looks: true, spin: '10px' },
  };
  const accent = 'rgb(76, 159, 254)', line = '1px solid rgb(42, 50, 60)', muted = 'rgb(139, 152, 165)';
  const err = 'rgb(255, 107, 107)';
  for (const [name, want] of Object.entries(pages)) {
    const page = await h.openPage(chrome.browser, server.base, name, { bridge: 'none' });
    const look = await page.evaluate(() => {
      const probe = document.createElement('div');
      probe.innerHTML = '<button>a</button><button class="ghost">b</button><button class="danger">c</button>' +
        '<button disabled>d</button><div class="status"></div><div class="status ok"></div>' +
        '<div class="status err"></div><div class="status busy"><span class="spin"></span></div>';
      document.body.appendChild(probe);
      const [plain, ghost, danger, disabled, box, ok, bad, busy] = probe.children;
      const style = (el, ...keys) => keys.map((k) => getComputedStyle(el)[k]);
      return {
        plain: style(plain, 'backgroundColor', 'color', 'borderStyle', 'borderRadius', 'cursor', 'padding', 'fontSize'),
        ghost: style(ghost, 'backgroundColor', 'border', 'color'),
        danger: style(danger, 'backgroundColor', 'border', 'color'),
        disabled: style(disabled, 'opacity', 'cursor'),
        box: style(box, 'marginTop', 'padding', 'borderRadius', 'backgroundColor', 'border', 'whiteSpace', 'wordBreak',
          'fontSize', 'color', 'lineHeight', 'minHeight'),
        looks: [ok, bad, busy].map((el) => getComputedStyle(el).color),
        spin: style(busy.firstChild, 'display', 'width', 'height', 'borderBottom', 'borderTopColor', 'borderRadius',
          'animation', 'marginRight', 'position', 'top'),
      };
    });
    assert.deepEqual(look.plain, [accent, 'rgb(255, 255, 255)', 'none', '7px', 'pointer', ...want.button], name);
    assert.deepEqual(look.ghost, ['rgba(0, 0, 0, 0)', line, 'rgb(232, 237, 242)'], name);
    if (want.danger) assert.deepEqual(look.danger, ['rgba(0, 0, 0, 0)', '1px solid ' + err, err], name);
    assert.deepEqual(look.disabled, want.disabled, name);
    if (want.status) {
      assert.deepEqual(look.box, ['10px', want.status[0], '7px', 'rgb(13, 17, 22)', line, 'pre-wrap', 'break-all',
        '12px', muted, '18.6px', want.status[1]], name);
      assert.deepEqual(look.looks, want.looks ? ['rgb(62, 207, 142)', err, accent] : [muted, muted, muted], name);
      assert.deepEqual(look.spin, ['inline-block', want.spin, want.spin, '2px solid ' + accent, 'rgba(0, 0, 0, 0)',
        '50%', '0.8s linear infinite spin', '6px', 'relative', '1px'], name);
    }
    await page.close();
  }
});
