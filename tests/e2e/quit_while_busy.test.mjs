// Quitting while commands and the tray's window threads are still at work: they reach the
// windows through the application's hosts, so the exit waits for them (a bounded while) before
// the hosts go. A command in flight finishes its work, log line included, and the process ends
// with the quit's own status; one that runs on past the wait does not hold the exit.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, test } from 'node:test';
import { canConnect, cleanUp, sleep, startApp, startSessionServices, tray } from './harness.mjs';
import { PAGE, gitHome, slowCommitRepo } from './pages_support.mjs';

// Each test has a session of its own (a tray host, an application).
afterEach(cleanUp);

const QUIT = '退出（结束本壳拉起的 kel）';

// The application with a tray, on a home listing one repository whose commit hook takes
// `seconds`; the main window's page, the backup window's page and the tray item.
async function startWithSlowCommit(seconds) {
  assert.equal(await canConnect(3080), false, 'port 3080 must be free for this test');
  const services = await startSessionServices({ tray: true });
  const home = gitHome();
  const repo = slowCommitRepo(home, 'slow', seconds);
  home.setWorkspaces([repo.dir]);
  const app = await startApp({ home: home.home, kelHome: home.kelHome });
  const main = await app.page('http://127.0.0.1:3080/');
  await main.waitForSelector('#workspaces li');
  const item = await services.trayItem();
  await main.evaluate(() => window.__BRIDGE__.core.invoke('open_backup', {}));
  const backup = await app.page(`${PAGE}backup.html`);
  // The commit is under way, in its hook, when the test goes on.
  const commit = (message) => backup.evaluate((dir, m) => {
    window.__BRIDGE__.core.invoke('backup_commit', { path: dir, message: m });
  }, repo.dir, message).then(() => repo.hookStarted());
  return { home, repo, app, main, item, commit };
}

test('quit while a commit, window commands and tray openers run waits for them and ends with 0', async () => {
  const { home, repo, app, main, item, commit } = await startWithSlowCommit(2);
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
  await commit('退出前');
  for (let n = 0; n < 4; n++) tray(item, 'click', '随口说（贴文本小爱播报）…').catch(() => {});
  await tray(item, 'click', QUIT);

  const ended = await app.exited;
  assert.deepEqual(ended, { code: 0, signal: null }, app.output.stderr.slice(-2000));
  assert.equal(home.git(repo.dir, 'log', '-1', '--format=%s'), '退出前');
  const short = home.git(repo.dir, 'rev-parse', '--short', 'HEAD');
  const log = fs.readFileSync(path.join(home.kelHome, 'desktop-tandrel.log'), 'utf8');
  assert.match(log, new RegExp(` backup_commit: ${repo.dir} -> ${short} \\(1 files\\)\\n`));
});

test('quit while a command runs past the wait ends the process when the wait is over', async () => {
  const { app, item, commit } = await startWithSlowCommit(60);
  await commit('卡住');
  const quitAt = performance.now();
  await tray(item, 'click', QUIT);
  const ended = await app.exited;
  const waited = Math.round(performance.now() - quitAt);
  assert.deepEqual(ended, { code: 0, signal: null }, app.output.stderr.slice(-2000));
  // The exit waits 10 s for work under way, not for the command's end.
  assert.ok(waited >= 9000 && waited < 20000, `ended ${waited} ms after the quit`);
});
