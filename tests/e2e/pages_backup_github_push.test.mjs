// The backup window of a workspace linked to GitHub, in the running application: the push line
// follows the sign-in and what has reached GitHub, and a commit of the ticked files is pushed to
// the repository (the GitHub double holds it) with the success line naming the repository; a
// commit whose push fails stays marked, also in the window loaded again, until a push goes
// through.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { canConnect, cleanUp, storeKey, tempDir, waitFor } from './harness.mjs';
import { startGithubDouble } from './github_double.mjs';
import {
  auxPage, call, clickNow, clickOpenBackup, clickPendingBox, gitHome, idle, makeRepo, recordCalls, reloadRecorded, screenshot, seen,
  startOn, textOf, until, writeFiles,
} from './pages_support.mjs';

const PUSHED = '✓ 提交后将自动推送到 tester/project';
const NOT_YET = '⚠ 此工作区有已提交的备份尚未推送到 GitHub（tester/project）：下次提交时会一并推送';

const TOKEN = 'gho_E2eCanaryPellmar4Rk9Tq';
let home, github, app, main, repo, backup, opened;

before(async () => {
  assert.equal(await canConnect(3080), false, 'port 3080 must be free for this test');
  github = await startGithubDouble({ token: TOKEN, login: 'tester' });
  github.createRepo('tester/project');
  home = gitHome();
  repo = makeRepo(home, 'project', [{ message: 'base', files: { 'a.txt': 'a\n', 'b.txt': 'b\n' } }]);
  home.git(repo.dir, 'remote', 'add', 'origin', 'https://github.com/tester/project.git');
  writeFiles(repo.dir, { 'a.txt': 'changed\n', 'c.txt': 'new\n' });
  home.setWorkspaces([repo.dir]);
  await storeKey('GITHUB_TOKEN', TOKEN);
  await storeKey('GITHUB_LOGIN', 'tester');
  // The application's git reaches github.com through the double, trusting its test CA; the
  // browser is a stand-in that records the addresses it is asked to open.
  const config = github.gitConfig(path.join(home.home, 'app-gitconfig'),
    '[user]\n\tname = Page Tester\n\temail = pages@example.invalid\n');
  const bin = tempDir('browser');
  opened = path.join(bin, 'opened.txt');
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$@" >> '${opened}'\n`, { mode: 0o755 });
  ({ app, main } = await startOn(home, {
    GIT_CONFIG_GLOBAL: config, GIT_SSL_CAINFO: null, GIT_SSL_CAPATH: null, PATH: `${bin}:${process.env.PATH}`,
  }));
});

after(async () => {
  github?.stop();
  await cleanUp();
});

test('a signed-in, linked workspace whose backups never reached GitHub says so', async () => {
  assert.equal(await clickOpenBackup(main, repo.dir), 'open_backup → null');
  backup = await auxPage(app, 'backup');
  await recordCalls(backup);
  await until(backup, 'the push line of the linked repository',
    (line) => document.getElementById('push-auto-line').textContent === line, NOT_YET);
  assert.equal(await textOf(backup, '#commit-target'), 'tester/project');
});

test('a commit of the ticked files is pushed to the linked repository', async () => {
  await until(backup, 'the pending list', () => document.querySelectorAll('#pending-list .svnrow').length === 2);
  await clickPendingBox(backup, 'c.txt');
  await backup.type('#commit-msg', '推送这一个');
  await backup.click('#btn-commit');
  await until(backup, 'the commit and push to finish', () => document.getElementById('global-status').className === 'status ok' &&
    !document.getElementById('btn-commit').disabled);
  await idle(backup);

  const sent = (await seen(backup, true)).find((c) => c.command === 'backup_commit_selected');
  assert.deepEqual(sent.args, { path: repo.dir, files: ['a.txt'], message: '推送这一个', push: true });
  const hash = home.git(repo.dir, 'rev-parse', '--short', 'HEAD');
  assert.equal(await textOf(backup, '#global-status'), `✓ 已提交 ${hash}（1 个文件）：推送这一个\n✓ 已同步推送到 GitHub：tester/project`);
  assert.equal(github.revParse('tester/project', 'main'), home.git(repo.dir, 'rev-parse', 'HEAD'), 'the double holds the commit');
  assert.equal(home.git(repo.dir, 'status', '--porcelain'), '?? c.txt');
  const pushes = github.requests().filter((r) => r.path === '/tester/project.git/git-receive-pack');
  assert.equal(pushes.length, 1);
  assert.equal(pushes[0].headers.authorization, 'Basic ' + Buffer.from(`x-access-token:${TOKEN}`).toString('base64'));
  assert.equal(home.git(repo.dir, 'config', 'branch.main.remote'), 'https://github.com/tester/project.git');
  assert.equal(await textOf(backup, '#push-auto-line'), PUSHED);
  await screenshot(backup, 'e2e-backup-github-push');
});

test('the history view opens the commit page of the pushed backup on GitHub', async () => {
  assert.deepEqual(await call(main, 'open_backup', { path: repo.dir, view: 'log' }), { ok: true, value: null });
  await until(backup, 'the history view', () => !document.getElementById('hist-card').hidden &&
    document.querySelectorAll('#hist-table .hrow').length === 2);
  await idle(backup);
  await clickNow(backup, 'the newest backup', '#hist-table .hrow:nth-child(1)');
  await idle(backup);
  await until(backup, 'the GitHub button', () => !document.getElementById('hist-web').disabled);
  await backup.click('#hist-web');
  await idle(backup);
  const full = home.git(repo.dir, 'rev-parse', 'HEAD');
  const sent = (await seen(backup, true)).filter((c) => c.command === 'backup_github_open');
  assert.deepEqual(sent.map((c) => c.args), [{ path: repo.dir, hash: full }]);
  assert.equal(await waitFor(() => fs.existsSync(opened) && fs.readFileSync(opened, 'utf8'), 'the browser to be asked'),
    `https://github.com/tester/project/commit/${full}\n`);
});

test('a commit whose push fails stays marked, also in the window loaded again, until a push goes through', async () => {
  github.script({ token: TOKEN, login: 'tester',
    answers: { 'POST /tester/project.git/git-receive-pack': [{ status: 403, text: 'denied' }] } });
  assert.deepEqual(await call(main, 'open_backup', { path: repo.dir, view: 'commit' }), { ok: true, value: null });
  await until(backup, 'the commit view', () => !document.getElementById('main-card').hidden &&
    document.querySelectorAll('#pending-list .svnrow').length === 1);
  await idle(backup);
  // The file left out before is ticked again.
  await clickPendingBox(backup, 'c.txt');
  await backup.type('#commit-msg', '推送会失败');
  await backup.click('#btn-commit');
  await until(backup, 'the failed push', () => document.getElementById('global-status').className === 'status err' &&
    document.getElementById('global-status').textContent.startsWith('已提交 ') && !document.getElementById('btn-commit').disabled);
  await idle(backup);
  const hash = home.git(repo.dir, 'rev-parse', '--short', 'HEAD');
  assert.ok((await textOf(backup, '#global-status')).startsWith(`已提交 ${hash}（1 个文件）；推送到 GitHub 失败：`));
  assert.equal(await textOf(backup, '#push-auto-line'), NOT_YET);

  await reloadRecorded(backup);
  await until(backup, 'the push line after the load', (line) => document.getElementById('push-auto-line').textContent === line,
    NOT_YET);

  // The next commit's push takes the one before along, and the mark goes.
  github.script({ token: TOKEN, login: 'tester' });
  writeFiles(repo.dir, { 'd.txt': 'd\n' });
  assert.deepEqual(await call(main, 'open_backup', { path: repo.dir, view: 'commit' }), { ok: true, value: null });
  await until(backup, 'd.txt in the list', () => [...document.querySelectorAll('#pending-list .fname')].some((el) => el.textContent === 'd.txt'));
  await idle(backup);
  await backup.click('#btn-commit');
  await until(backup, 'the pushed commit', () => document.getElementById('global-status').className === 'status ok' &&
    document.getElementById('global-status').textContent.includes('✓ 已同步推送到 GitHub：tester/project'));
  await idle(backup);
  assert.equal(github.revParse('tester/project', 'main'), home.git(repo.dir, 'rev-parse', 'HEAD'));
  await until(backup, 'the push line', (line) => document.getElementById('push-auto-line').textContent === line, PUSHED);
});
