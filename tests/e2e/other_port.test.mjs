// The server's UI on a port other than 3080 is outside the granted origins: every bridge call
// from it is refused. Without a tray host, closing the window does not end or strand the app.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { cleanUp, closeWindow, demoHome, freePort, pidAlive, sleep, startApp, startSessionServices, startStandIn } from './harness.mjs';

after(cleanUp);

test('refuses every bridge call from another port', async () => {
  await startSessionServices({ tray: false });
  const homes = demoHome();
  const port = await freePort();
  await startStandIn({ kelHome: homes.kelHome, port });
  const app = await startApp({ home: homes.home, kelHome: homes.kelHome, env: { KEL_PORT: String(port) } });
  const page = await app.page(`http://127.0.0.1:${port}/`);
  await page.waitForSelector('#workspaces li');
  assert.deepEqual(app.lines(), [`[desktop-tandrel] kel already running at 127.0.0.1:${port} — reusing existing instance`]);

  const results = await page.evaluate(async () => {
    const settle = (p) => p.then((v) => ({ ok: true, v }), (e) => ({ ok: false, e: String(e) }));
    const bridge = window.__BRIDGE__;
    return [
      await settle(bridge.core.invoke('open_account')),
      await settle(bridge.core.invoke('search_provider_get')),
      await settle(bridge.event.listen('toast://load', () => {})),
      await settle(bridge.notification.sendNotification({ title: 't', body: 'b' })),
    ];
  });
  assert.deepEqual(results, [
    { ok: false, e: 'Command open_account not allowed by ACL' },
    { ok: false, e: 'Command search_provider_get not allowed by ACL' },
    { ok: false, e: 'Command plugin:event|listen not allowed by ACL' },
    { ok: false, e: 'Command plugin:notification|notify not allowed by ACL' },
  ]);

  // The account button shows the refusal instead of opening anything.
  const dialog = new Promise((resolve) => page.once('dialog', (d) => { resolve(d.message()); d.dismiss().catch(() => {}); }));
  await page.waitForSelector('#cv-account-entry');
  // The alert holds the click until it is dismissed, so the click is not awaited.
  page.click('#cv-account-entry').catch(() => {});
  assert.equal(await dialog, '打开账号窗口失败：Command open_account not allowed by ACL');

  // No tray host here: a close request must keep the application running.
  await closeWindow('鹿灯 Pellmar');
  await sleep(500);
  assert.equal(pidAlive(app.child.pid), true);
});
