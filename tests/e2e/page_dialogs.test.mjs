// A page's dialogs in the application's own engine: a page that asks again after every answer
// (as a hostile page served as the agent server's UI may) is stopped by the user's tick, and the
// tray's quit ends the program while such a page keeps asking.
import assert from 'node:assert/strict';
import { afterEach, test } from 'node:test';
import { canConnect, cleanUp, demoHome, startApp, startSessionServices, tray, waitFor } from './harness.mjs';
import { answerDialog, pressInDialog } from './pages_support.mjs';

// Each test has a session of its own (a tray host, an application).
afterEach(cleanUp);

const QUIT = '退出（结束本壳拉起的 kel）';

async function startWithTray() {
  assert.equal(await canConnect(3080), false, 'port 3080 must be free for this test');
  const services = await startSessionServices({ tray: true });
  const { home, kelHome } = demoHome();
  const app = await startApp({ home, kelHome });
  const main = await app.page('http://127.0.0.1:3080/');
  await main.waitForSelector('#workspaces li');
  const dialogs = [];
  main.on('dialog', (d) => dialogs.push(d.message()));
  return { app, main, item: await services.trayItem(), dialogs };
}

// The page's own script asks in a loop of its own; the evaluation that starts it returns at once.
const askInALoop = (main, count) => main.evaluate((n) => {
  window.__answers = [];
  setTimeout(() => { for (let i = 0; i < n; i++) window.__answers.push(confirm(`第 ${i + 1} 次`)); }, 0);
}, count);

// Starts the page's loop and cancels its first question; resolves once the page asks again.
async function cancelTheFirstOf(main, dialogs, count) {
  await askInALoop(main, count);
  await waitFor(() => dialogs.length >= 1, 'the first dialog');
  await answerDialog(false);
  await waitFor(() => dialogs.length >= 2, 'the page to ask again');
}

test('the tray\'s quit ends the program while the server\'s page keeps asking', async () => {
  const { app, main, item, dialogs } = await startWithTray();
  await cancelTheFirstOf(main, dialogs, 1e9);
  await tray(item, 'click', QUIT);
  assert.deepEqual(await app.exited, { code: 0, signal: null }, app.output.stderr.slice(-2000));
});

test('a page that keeps asking is stopped by the box of its second dialog', async () => {
  const { app, main, item, dialogs } = await startWithTray();
  await cancelTheFirstOf(main, dialogs, 50);
  // From 确定, past 取消 to the box; tick it and answer 确定.
  await pressInDialog(['Tab', 'Tab', 'space', 'Return']);
  await waitFor(() => main.evaluate(() => window.__answers.length === 50), 'the loop to end unasked');
  // The debugging protocol tells of every call, shown or not: no one answered the last 48, so none
  // was shown.
  assert.deepEqual(await main.evaluate(() => window.__answers), [false, true, ...Array(48).fill(false)]);
  // A new document may ask again.
  await main.reload();
  await main.waitForSelector('#workspaces li');
  const before = dialogs.length;
  await askInALoop(main, 1);
  await waitFor(() => dialogs.length > before, 'the reloaded page\'s dialog');
  await answerDialog(true);
  await waitFor(() => main.evaluate(() => window.__answers.length === 1), 'the answer');
  assert.deepEqual(await main.evaluate(() => window.__answers), [true]);
  await tray(item, 'click', QUIT);
  assert.deepEqual(await app.exited, { code: 0, signal: null });
});
