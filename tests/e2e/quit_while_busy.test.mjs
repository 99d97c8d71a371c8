// Quitting while commands and the tray's window threads are still at work: they reach the
// windows through the application's hosts, so the exit waits for them (a bounded while) before
// the hosts go. A command in flight finishes its work, log line included, and the process ends
// with the quit's own status.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, test } from 'node:test';
import { canConnect, cleanUp, sleep, startApp, startSessionServices, tray } from './harness.mjs';
import { gitHome, makeRepo, writeFiles } from './pages_support.mjs';

// Each test has a session of its own (a tray host, an application).
afterEach(cleanUp);

test('quit while a commit, window commands and tray openers run waits for them and ends with 0', async () => {
  assert.equal(await canConnect(3080), false, 'port 3080 must be free for this test');
  const services = await startSessionServices({ tray: true });
  const home = gitHome();
  const repo = makeRepo(home, 'slow', [{ message: 'base', files: { 'a.txt': '1\n' } }]);
  home.setWorkspaces([repo.dir]);
  // The commit's own hook keeps it busy past the quit.
  const hook = path.join(repo.dir, '.git', 'hooks', 'pre-commit');
  fs.writeFileSync(hook, '#!/bin/sh\nsleep 2\n', { mode: 0o755 });
  writeFiles(repo.dir, { 'a.txt': '2\n' });

  const app = await startApp({ home: home.home, kelHome: home.kelHome });
  const main = await app.page('http://127.0.0.1:3080/');
  await main.waitForSelector('#workspaces li');
  const item = await services.trayItem();
  await main.evaluate(() => window.__BRIDGE__.core.invoke('open_backup', {}));
  const backup = await app.page('pellmar://localhost/backup.html');

  // Each open_account waits for the event loop several times; many of them keep workers waiting
  // there at any moment.
  await main.evaluate(() => {
    const { invoke } = window.__BRIDGE__.core;
    window.__calls = 0;
    for (let n = 0; n < 24; n++) {
      (async function again() {
        for (;;) {
          await invoke(n % 2 ? 'open_account' : 'toast_close').catch(() => {});
          window.__calls++;
        }
      })();
    }
  });
  await sleep(1000);
  assert.ok(await main.evaluate(() => window.__calls) > 24, 'the window commands run');
  await backup.evaluate((dir) => { window.__BRIDGE__.core.invoke('backup_commit', { path: dir, message: '退出前' }); }, repo.dir);
  await sleep(300);
  for (let n = 0; n < 4; n++) tray(item, 'click', '随口说（贴文本小爱播报）…').catch(() => {});
  await tray(item, 'click', '退出（结束本壳拉起的 kel）');

  const ended = await app.exited;
  assert.deepEqual(ended, { code: 0, signal: null }, app.output.stderr.slice(-2000));
  assert.equal(home.git(repo.dir, 'log', '-1', '--format=%s'), '退出前');
  const short = home.git(repo.dir, 'rev-parse', '--short', 'HEAD');
  const log = fs.readFileSync(path.join(home.kelHome, 'desktop-tandrel.log'), 'utf8');
  assert.match(log, new RegExp(` backup_commit: ${repo.dir} -> ${short} \\(1 files\\)\\n`));
});

test('quit while a command runs past the wait ends the process when the wait is over', async () => {
  assert.equal(await canConnect(3080), false, 'port 3080 must be free for this test');
  const services = await startSessionServices({ tray: true });
  const home = gitHome();
  const repo = makeRepo(home, 'stuck', [{ message: 'base', files: { 'a.txt': '1\n' } }]);
  home.setWorkspaces([repo.dir]);
  fs.writeFileSync(path.join(repo.dir, '.git', 'hooks', 'pre-commit'), '#!/bin/sh\nsleep 60\n', { mode: 0o755 });
  writeFiles(repo.dir, { 'a.txt': '2\n' });

  const app = await startApp({ home: home.home, kelHome: home.kelHome });
  const main = await app.page('http://127.0.0.1:3080/');
  await main.waitForSelector('#workspaces li');
  const item = await services.trayItem();
  await main.evaluate(() => window.__BRIDGE__.core.invoke('open_backup', {}));
  const backup = await app.page('pellmar://localhost/backup.html');
  await backup.evaluate((dir) => { window.__BRIDGE__.core.invoke('backup_commit', { path: dir, message: '卡住' }); }, repo.dir);
  await sleep(300);
  const quitAt = Date.now();
  await tray(item, 'click', '退出（结束本壳拉起的 kel）');
  const ended = await app.exited;
  const waited = Date.now() - quitAt;
  assert.deepEqual(ended, { code: 0, signal: null }, app.output.stderr.slice(-2000));
  // The exit waits 10 s for work under way, not for the command's end.
  assert.ok(waited >= 9000 && waited < 20000, `ended ${waited} ms after the quit`);
});
