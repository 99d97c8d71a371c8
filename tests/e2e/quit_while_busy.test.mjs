// Quitting while commands and the tray's window threads are still at work: they reach the
// windows through the application's hosts, so the exit waits for them (a bounded while) before
// the hosts go. A command in flight finishes its work, log line included, and the process ends
// with the quit's own status; one that runs on past the wait does not hold the exit, and what it
// started (git's helpers, a hook and the hook's children) ends with the program.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { afterEach, test } from 'node:test';
import { canConnect, cleanUp, processEnded, sleep, startApp, startSessionServices, storeKey, tray, waitFor } from './harness.mjs';
import { startGithubDouble } from './github_double.mjs';
import { PAGE, call, gitHome, makeRepo, slowCommitRepo, writeFiles } from './pages_support.mjs';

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

// Every process below `pid`, found through the parent of each process.
function descendantsOf(pid) {
  const parents = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // ended meanwhile
    }
  }
  const found = [];
  const below = (parent) => {
    for (const [child, of] of parents) {
      if (of === parent) {
        found.push(child);
        below(child);
      }
    }
  };
  below(pid);
  return found;
}

const commandOf = (pid) => {
  try {
    return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').join(' ').trim();
  } catch {
    return '';
  }
};

test('quit during a sync whose pre-push hook hangs ends git, its helpers, the hook and its child', async () => {
  assert.equal(await canConnect(3080), false, 'port 3080 must be free for this test');
  const TOKEN = 'gho_E2eQuitDuringSync7Hq2';
  const github = await startGithubDouble({ token: TOKEN, login: 'tester' });
  let running = [];
  try {
    github.createRepo('tester/project');
    const services = await startSessionServices({ tray: true });
    const home = gitHome();
    const repo = makeRepo(home, 'project', [{ message: 'base', files: { 'a.txt': 'a\n' } }]);
    home.git(repo.dir, 'remote', 'add', 'origin', 'https://github.com/tester/project.git');
    writeFiles(repo.dir, { 'a.txt': 'changed\n' });
    const started = path.join(repo.dir, '.git', 'hook-started');
    fs.writeFileSync(path.join(repo.dir, '.git', 'hooks', 'pre-push'),
      `#!/bin/sh\nsleep 600 &\n: > '${started}'\nwait\n`, { mode: 0o755 });
    home.setWorkspaces([repo.dir]);
    await storeKey('GITHUB_TOKEN', TOKEN);
    await storeKey('GITHUB_LOGIN', 'tester');
    const config = github.gitConfig(path.join(home.home, 'app-gitconfig'),
      '[user]\n\tname = Page Tester\n\temail = pages@example.invalid\n');
    const app = await startApp({
      home: home.home, kelHome: home.kelHome, env: { GIT_CONFIG_GLOBAL: config, GIT_SSL_CAINFO: null, GIT_SSL_CAPATH: null },
    });
    const main = await app.page('http://127.0.0.1:3080/');
    await main.waitForSelector('#workspaces li');
    const item = await services.trayItem();

    call(main, 'backup_github_sync', { path: repo.dir }).catch(() => {});
    await waitFor(() => fs.existsSync(started), 'the pre-push hook to start', 60000);
    // git, its remote helper, the hook and the hook's child, among the application's own.
    running = await waitFor(() => {
      const below = descendantsOf(app.child.pid).map((pid) => [pid, commandOf(pid)]);
      return below.some(([, c]) => c.startsWith('sleep 600')) && below.some(([, c]) => c.includes('remote-https')) && below;
    }, 'git and its helpers under the application');
    const named = running.filter(([, c]) => /^(git|sleep|\/bin\/sh)\b|remote-https|pre-push/.test(c));
    assert.ok(named.length >= 4, JSON.stringify(running));

    await tray(item, 'click', QUIT);
    assert.deepEqual(await app.exited, { code: 0, signal: null }, app.output.stderr.slice(-2000));
    const left = () => running.filter(([pid]) => !processEnded(pid));
    // Ended before the application ended; the adoptive parent may still be reaping them.
    await waitFor(() => left().length === 0, 'every process under the application to end', 3000)
      .catch(() => assert.deepEqual(left(), [], 'left running'));
  } finally {
    github.stop();
    // What a failure leaves behind ends here (only a process that is still the one seen).
    for (const [pid, command] of running) {
      if (processEnded(pid) || commandOf(pid) !== command) continue;
      try { process.kill(pid, 'SIGKILL'); } catch { /* ended */ }
    }
  }
});
