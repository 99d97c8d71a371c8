// A started server that never listens, with KEL_START_TIMEOUT=0: one attempt after the start,
// the time-out line, and the window opens anyway.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { canConnect, cleanUp, demoHome, pidAlive, startApp, startSessionServices, tray, waitFor } from './harness.mjs';

after(cleanUp);

test('gives up waiting at once and still opens the main window', async () => {
  assert.equal(await canConnect(3080), false, 'port 3080 must be free for this test');
  const services = await startSessionServices({ tray: true });
  const homes = demoHome();
  const envFile = path.join(homes.home, 'env.json');
  const startedAt = performance.now();
  const app = await startApp({
    home: homes.home,
    kelHome: homes.kelHome,
    env: {
      KEL_START_TIMEOUT: '0',
      KEL_STANDIN_NEVER_LISTEN: '1',
      KEL_STANDIN_ENV_FILE: envFile,
      QT_LOGGING_RULES: 'qt.webenginecontext=true',
    },
  });
  await app.page('http://127.0.0.1:3080/');
  assert.ok(performance.now() - startedAt < 20000);
  assert.deepEqual(app.lines(), [
    '[desktop-tandrel] spawned kel: pnpm kel web --host 127.0.0.1 --port 3080 --no-open (+0 managed keys)',
  ]);
  assert.deepEqual(app.errorLines().filter((l) => l.startsWith('[desktop-tandrel]')), [
    '[desktop-tandrel] timeout waiting for kel on 127.0.0.1:3080',
  ]);
  // Asked for by QT_LOGGING_RULES, the web engine's start-up context is printed.
  assert.ok(app.errorLines().some((l) => l.startsWith('qt.webenginecontext:')), app.output.stderr);

  // The silent server is still the shell's child: quit ends it.
  const started = await waitFor(() => fs.existsSync(envFile) && JSON.parse(fs.readFileSync(envFile, 'utf8')), 'the server to start');
  await tray(await services.trayItem(), 'click', '退出（结束本壳拉起的 kel）');
  assert.equal((await app.exited).code, 0);
  await waitFor(() => !pidAlive(started.pid), 'the server to end', 5000);
});
