// Ending the application with a termination signal (a log-out, `kill`, a service manager, Ctrl-C
// in a terminal) quits it the normal way: the exit handler ends the server it started, with the
// server's own children, so that the API keys in that server's environment do not outlive it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import {
  canConnect, cleanUp, demoHome, pidAlive, processEnded, startApp, startSessionServices, tempDir, waitFor,
} from './harness.mjs';

after(cleanUp);

const SIGNAL_NUMBERS = { SIGHUP: 1, SIGINT: 2, SIGTERM: 15 };

for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
  test(`${signal} ends the application and the server it started`, async () => {
    assert.equal(await canConnect(3080), false, 'port 3080 must be free for this test');
    await startSessionServices();
    const homes = demoHome();
    const envFile = path.join(tempDir('env'), 'env.json');
    const app = await startApp({
      home: homes.home, kelHome: homes.kelHome, env: { KEL_STANDIN_ENV_FILE: envFile, KEL_STANDIN_HELPER: '1' },
    });
    const page = await app.page('http://127.0.0.1:3080/');
    await page.waitForSelector('#workspaces li');
    const started = JSON.parse(fs.readFileSync(envFile, 'utf8'));
    assert.equal(pidAlive(started.pid), true);

    process.kill(app.child.pid, signal);
    const ended = await app.exited;
    // The conventional status of a program ended by signal N: 128 + N, from an ordinary exit.
    assert.deepEqual(ended, { code: 128 + SIGNAL_NUMBERS[signal], signal: null });
    await waitFor(() => !pidAlive(started.pid) && !pidAlive(started.helperPid), 'the server and its helper to end', 5000);
    assert.equal(await canConnect(3080), false);
  });
}

// The server is spawned on a thread of its own while the application is still starting; a signal
// that comes then, before the event loop runs, still ends the application the normal way and takes
// the server with it.
test('SIGTERM while the application is still starting ends the server it has begun', async () => {
  assert.equal(await canConnect(3080), false, 'port 3080 must be free for this test');
  await startSessionServices();
  const homes = demoHome();
  const envFile = path.join(tempDir('env'), 'env.json');
  const app = await startApp({ home: homes.home, kelHome: homes.kelHome, env: { KEL_STANDIN_ENV_FILE: envFile } });
  // The signal goes the moment the application says it has spawned the server.
  await new Promise((resolve) => {
    const look = () => { if (app.output.stdout.includes('spawned kel:')) { app.child.stdout.off('data', look); resolve(); } };
    app.child.stdout.on('data', look);
    look();
  });
  process.kill(app.child.pid, 'SIGTERM');
  const ended = await app.exited;
  assert.deepEqual(ended, { code: 128 + SIGNAL_NUMBERS.SIGTERM, signal: null }, app.output.stderr);
  // A server left behind would come up on the port within moments.
  await new Promise((resolve) => setTimeout(resolve, 2000));
  if (fs.existsSync(envFile)) {
    const started = JSON.parse(fs.readFileSync(envFile, 'utf8'));
    await waitFor(() => !pidAlive(started.pid), 'the server to end', 5000);
  }
  assert.equal(await canConnect(3080), false);
});

// A kill that the application cannot catch (SIGKILL, as a crash ends it) still takes the server it
// started: the server ends with it, and the next start starts a server of its own instead of
// reusing a leftover one (which a later quit would then leave running).
test('SIGKILL ends the server the application started; the next start starts its own', async () => {
  assert.equal(await canConnect(3080), false, 'port 3080 must be free for this test');
  await startSessionServices();
  const homes = demoHome();
  const envFile = path.join(tempDir('env'), 'env.json');
  const app = await startApp({ home: homes.home, kelHome: homes.kelHome, env: { KEL_STANDIN_ENV_FILE: envFile } });
  const page = await app.page('http://127.0.0.1:3080/');
  await page.waitForSelector('#workspaces li');
  const started = JSON.parse(fs.readFileSync(envFile, 'utf8'));
  assert.equal(pidAlive(started.pid), true);

  process.kill(app.child.pid, 'SIGKILL');
  assert.deepEqual(await app.exited, { code: null, signal: 'SIGKILL' });
  await waitFor(() => processEnded(started.pid), 'the server to end with the application');
  await waitFor(async () => !(await canConnect(3080)), 'port 3080 to be free');

  const againFile = path.join(tempDir('env'), 'env.json');
  const again = await startApp({ home: homes.home, kelHome: homes.kelHome, env: { KEL_STANDIN_ENV_FILE: againFile } });
  await (await again.page('http://127.0.0.1:3080/')).waitForSelector('#workspaces li');
  const lines = again.lines().filter((l) => l.startsWith('[desktop-tandrel]'));
  assert.ok(lines.some((l) => l.startsWith('[desktop-tandrel] spawned kel: ')), lines.join('\n'));
  assert.ok(!lines.some((l) => l.includes('reusing existing instance')), lines.join('\n'));
  assert.notEqual(JSON.parse(fs.readFileSync(againFile, 'utf8')).pid, started.pid);
});
