// A server already answers on 3080: the application uses it untouched and leaves it running
// when it quits.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { canConnect, cleanUp, demoHome, pidAlive, startApp, startSessionServices, startStandIn, tray } from './harness.mjs';

after(cleanUp);

test('reuses a running server, starts nothing, and leaves it running at quit', async () => {
  assert.equal(await canConnect(3080), false, 'port 3080 must be free for this test');
  const services = await startSessionServices({ tray: true });
  const homes = demoHome();
  const server = await startStandIn({ kelHome: homes.kelHome, port: 3080 });
  const app = await startApp({ home: homes.home, kelHome: homes.kelHome, env: { KEL_STANDIN_ENV_FILE: path.join(homes.home, 'env.json') } });
  const page = await app.page('http://127.0.0.1:3080/');
  await page.waitForSelector('#workspaces li');

  assert.deepEqual(app.lines(), ['[desktop-tandrel] kel already running at 127.0.0.1:3080 — reusing existing instance']);
  assert.deepEqual(app.errorLines().filter((l) => l.startsWith('[desktop-tandrel]')), []);
  assert.equal(fs.existsSync(path.join(homes.kelHome, 'kel-host.log')), false);
  assert.equal(fs.existsSync(path.join(homes.kelHome, 'shims')), false);
  assert.equal(fs.existsSync(path.join(homes.home, 'env.json')), false, 'a second server was started');

  await tray(await services.trayItem(), 'click', '退出（结束本壳拉起的 kel）');
  assert.equal((await app.exited).code, 0);
  assert.equal(pidAlive(server.pid), true);
  assert.equal(await canConnect(3080), true);
});
