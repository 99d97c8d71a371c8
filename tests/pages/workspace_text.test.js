'use strict';
// Text from the workspace and the agent server is shown as text in the backup and comparison
// pages: a file's lines, file names in every list, commit subjects, a workspace's folder, the
// GitHub account and repository, and the messages and error texts of commands. Each place is fed
// one value that holds markup with an onerror handler; the page must show the value as it is,
// make no element of it and run none of it. The watch covers the whole document, so a value
// drawn as markup anywhere on the way to its place fails the case too.

const path = require('node:path');
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { makeHome, makeRepo, writeFiles } = require('./fixtures');
const { privateKeyring } = require('./doubles');

// The one value: an element whose failed load runs a handler, and an entity that a second
// escape would show as "&amp;amp;". It is a valid file name, file line and commit subject.
const MARKUP = '<img src=x onerror=markupRan()>&amp;"\'';

let chrome;

before(async () => {
  h.invokeBin();
  chrome = await h.launchBrowser();
});
after(async () => { await chrome.close(); });

// Records, from before the page's own script, every element that carries an onerror handler
// when it enters the document, and every run of the handler the value names.
const WATCH_SCRIPT = `(() => {
  const watch = { made: [], elements: [], ran: 0 };
  window.__MARKUP__ = watch;
  window.markupRan = () => { watch.ran += 1; };
  new MutationObserver((records) => {
    for (const record of records) {
      for (const node of record.addedNodes) {
        if (node.nodeType !== 1) continue;
        const found = [...(node.matches('[onerror]') ? [node] : []), ...node.querySelectorAll('[onerror]')];
        for (const element of found) {
          watch.elements.push(element);
          watch.made.push(element.outerHTML);
        }
      }
    }
  }).observe(document, { childList: true, subtree: true });
})();`;

// A backup repository of two backups whose newest one holds one file, pending again with a
// second line on disk. The value goes only where a case puts it: the newest backup's subject
// (`subject`), the file's name (`file`) or the file's lines (`line`), so that each case fails for
// its own place.
function workspace(home, carry = {}) {
  const file = carry.file ? MARKUP : 'notes.txt';
  const line = carry.line ? MARKUP : 'a line';
  const repo = makeRepo(home, 'ws', [
    { message: 'base', files: { 'readme.md': '# ws\n' } },
    { message: carry.subject ? MARKUP : 'notes', files: { [file]: line + '\n' } },
  ]);
  writeFiles(repo.dir, { [file]: line + '\n' + line + '\n' });
  home.setWorkspaces([repo.dir]);
  return repo.dir;
}

// Makes the page's own `invoke` answer the commands named, each with {reply} or {error}, as a
// command passes on what its outside source said; every other command goes to the driver.
function answerInPage(page, answers) {
  return page.evaluate((given) => {
    const real = invoke;
    invoke = (command, args) => {
      if (!(command in given)) return real(command, args);
      const answer = given[command];
      return 'error' in answer ? Promise.reject(answer.error) : Promise.resolve(answer.reply);
    };
  }, answers);
}

// The history view of the workspace, as a "log" selection opens it.
async function showHistory(page, dir, answers = {}) {
  await answerInPage(page, { backup_take_selection: { reply: JSON.stringify({ path: dir, view: 'log' }) }, ...answers });
  await h.fire(page, 'backup://select');
  await page.waitForSelector('#hist-card:not([hidden])');
  await h.idle(page);
}

async function selectNewestBackup(page) {
  await page.waitForSelector('#hist-table .hrow');
  await page.click('#hist-table .hrow');
  await h.idle(page);
}

// The GitHub state of a workspace linked to `repo`.
const linked = (repo) => ({ backup_github_status: { reply: JSON.stringify({ connected: true, login: 'tester', repo, branch: 'main' }) } });

const commitPlaces = [
  { place: 'a file name in the pending list', carry: { file: true }, shownIn: '#pending-list' },
  {
    place: 'the message of a commit',
    shownIn: '#global-status',
    act: async (page) => {
      await page.type('#commit-msg', MARKUP);
      await page.click('#btn-commit');
    },
  },
  {
    place: 'the folder of a workspace that is gone',
    prepare: (home) => home.setWorkspaces([path.join(home.root, MARKUP)]),
    shownIn: '#global-status',
  },
  {
    place: 'the GitHub account of the stored sign-in',
    prepare: async (home) => {
      const keyring = await privateKeyring(home);
      await keyring.store('GITHUB_TOKEN', 'ghp_pagetesttoken0000000000000000000000');
      await keyring.store('GITHUB_LOGIN', MARKUP);
      return workspace(home);
    },
    shownIn: '#commit-target',
  },
  { place: 'the linked repository in the commit target', answers: linked(MARKUP), shownIn: '#commit-target' },
  { place: 'the linked repository in the push line', answers: linked(MARKUP), shownIn: '#push-auto-line' },
  { place: 'the error of the workspace overview', answers: { backup_overview: { error: MARKUP } }, shownIn: '#global-status' },
  { place: 'the error of the pending list', answers: { backup_pending: { error: MARKUP } }, shownIn: '#pending-list' },
  {
    place: 'the error of turning backup on',
    prepare: (home) => {
      const dir = home.folder('plain');
      writeFiles(dir, { 'readme.md': '# plain\n' });
      home.setWorkspaces([dir]);
      return dir;
    },
    answers: { backup_init: { error: MARKUP } },
    act: (page) => page.click('#btn-init'),
    shownIn: '#init-status',
  },
  {
    place: 'the error of a commit',
    answers: { backup_commit_selected: { error: MARKUP } },
    act: (page) => page.click('#btn-commit'),
    shownIn: '#global-status',
  },
  {
    place: 'the error of opening a comparison',
    answers: { open_file_diff: { error: MARKUP } },
    act: (page) => page.$eval('#pending-list .fname', (name) => name.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))),
    shownIn: '#global-status',
  },
];

const historyPlaces = [
  { place: 'a commit subject in the history', carry: { subject: true }, shownIn: '#hist-table' },
  { place: 'the subject in a backup\'s details', carry: { subject: true }, act: selectNewestBackup, shownIn: '#hist-msg' },
  { place: 'a file name in a backup\'s file list', carry: { file: true }, act: selectNewestBackup, shownIn: '#hist-files' },
  {
    place: 'the subject in the comparison base banner',
    carry: { subject: true },
    act: async (page) => {
      await selectNewestBackup(page);
      await page.click('#hist-base');
    },
    shownIn: '#base-banner',
  },
  { place: 'the error of the history', answers: { backup_log: { error: MARKUP } }, shownIn: '#hist-table' },
  {
    place: 'the error of a backup\'s file list',
    answers: { backup_commit_files: { error: MARKUP } },
    act: selectNewestBackup,
    shownIn: '#hist-files',
  },
  {
    place: 'the error of opening the GitHub page',
    answers: { ...linked('tester/ws'), backup_github_open: { error: MARKUP } },
    act: async (page) => {
      await selectNewestBackup(page);
      await page.waitForSelector('#hist-web:not([disabled])');
      await page.click('#hist-web');
    },
    shownIn: '#global-status',
  },
];

// The comparison page takes the request that the answer gives, as a "diff://load" brings it.
const request = (fields) => ({ backup_take_diff_payload: { reply: JSON.stringify({ from: 'HEAD', to: 'WORKTREE', ...fields }) } });
const diffPlaces = [
  {
    place: 'the lines of a compared file',
    carry: { line: true },
    request: (dir) => request({ path: dir, file: 'notes.txt' }),
    shownIn: '#content',
  },
  { place: 'the name of a compared file', carry: { file: true }, request: (dir) => request({ path: dir, file: MARKUP }), shownIn: '#diff-title' },
  {
    place: 'the error of a comparison',
    request: (dir, home) => request({ path: path.join(home.root, MARKUP), file: 'readme.md' }),
    shownIn: '#diff-sub',
  },
  { place: 'the error of taking a request', request: () => ({ backup_take_diff_payload: { error: MARKUP } }), shownIn: '#diff-sub' },
];

const places = [
  ...commitPlaces.map((c) => ({ ...c, page: 'backup.html', size: h.WINDOW_SIZE.backupCommit })),
  ...historyPlaces.map((c) => ({
    ...c,
    page: 'backup.html',
    size: h.WINDOW_SIZE.backupLog,
    act: async (page, dir) => {
      await showHistory(page, dir, c.answers);
      if (c.act) await c.act(page);
    },
    answers: undefined,
  })),
  ...diffPlaces.map((c) => ({
    ...c,
    page: 'diff.html',
    size: h.WINDOW_SIZE.diff,
    act: async (page, dir, home) => {
      await answerInPage(page, c.request(dir, home));
      await h.fire(page, 'diff://load');
    },
  })),
];

for (const c of places) {
  test(`${c.page}: ${c.place} is shown as text`, async (t) => {
    const home = makeHome();
    const dir = c.prepare ? await c.prepare(home) : workspace(home, c.carry);
    const page = await h.openOwnPage(t, chrome.browser, home, c.page,
      { size: c.size, beforeLoad: (p) => p.evaluateOnNewDocument(WATCH_SCRIPT) });
    if (c.answers) {
      await answerInPage(page, c.answers);
      await h.fire(page, 'backup://select');
    }
    if (c.act) await c.act(page, dir, home);
    // The place shows the value, or the page has made an element of it.
    await page.waitForFunction((selector, value) => {
      const place = document.querySelector(selector);
      return (place && place.textContent.includes(value)) || window.__MARKUP__.made.length > 0;
    }, {}, c.shownIn, MARKUP);
    await h.idle(page);
    // An element made of the value runs its handler once its image has failed to load.
    await page.waitForFunction(() => window.__MARKUP__.elements.every((e) => e.tagName !== 'IMG' || e.complete),
      {});
    await page.evaluate(() => new Promise((done) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => done();
      channel.port2.postMessage(null);
    }));
    const seen = await page.evaluate((selector) => ({
      made: window.__MARKUP__.made,
      ran: window.__MARKUP__.ran,
      text: document.querySelector(selector) ? document.querySelector(selector).textContent : null,
    }), c.shownIn);
    assert.deepEqual(seen.made, [], 'elements made of the text');
    assert.equal(seen.ran, 0, 'runs of the handler in the text');
    assert.ok(seen.text !== null && seen.text.includes(MARKUP), `${c.shownIn} shows the text as it is: ${seen.text}`);
  });
}
