// The quick-say window in the running application against the stand-in agent server's speaker:
// refused before the speaker is signed in, then a short text by Ctrl+Enter, a long one in chunks
// with a volume, and stop.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { canConnect, cleanUp, startApp, startSessionServices, tempDir, tray } from './harness.mjs';
import { auxPage, call, gitHome, idle, recordCalls, screenshot, textOf, until } from './pages_support.mjs';

let app, main, quick, requests;

const status = () => quick.$eval('#status', (el) => [el.className, el.textContent]);
const spoken = () => fs.readFileSync(requests, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l).url)
  .filter((u) => u.startsWith('/xiaoai-notify/say'));

async function speakByKeys() {
  await quick.focus('#text');
  await quick.keyboard.down('Control');
  await quick.keyboard.press('Enter');
  await quick.keyboard.up('Control');
  await until(quick, 'the answer', () => !document.getElementById('say').disabled &&
    document.getElementById('status').className !== 'status busy');
  await idle(quick);
}

before(async () => {
  assert.equal(await canConnect(3080), false, 'port 3080 must be free for this test');
  const home = gitHome();
  home.setWorkspaces([home.folder('w')]);
  requests = path.join(tempDir('speaker'), 'requests.jsonl');
  const services = await startSessionServices({ tray: true });
  app = await startApp({ home: home.home, kelHome: home.kelHome,
    env: { KEL_STANDIN_XIAOAI_FLOW: 'ok', KEL_STANDIN_REQUEST_LOG: requests } });
  main = await app.page('http://127.0.0.1:3080/');
  await main.waitForSelector('#workspaces li');
  // Opened from the tray's menu, as a user does.
  await tray(await services.trayItem(), 'click', '随口说（贴文本小爱播报）…');
  quick = await auxPage(app, 'quicksay');
  await recordCalls(quick);
});

after(cleanUp);

test('the window opens at its size with the focus in the text; a send before sign-in is refused with the hint', async () => {
  assert.deepEqual(await quick.evaluate(() => [window.innerWidth, window.innerHeight, document.title, document.activeElement.id]),
    [460, 380, '随口说 · 小爱播报', 'text']);
  await quick.type('#text', '你好 小爱');
  assert.equal(await textOf(quick, '#chars'), '4 字');
  await speakByKeys();
  assert.deepEqual(await status(), ['status err', '播报失败：小爱未登录\n（未登录？先去「账号管理 → 小爱音箱」登录）']);
});

test('signed in: Ctrl+Enter speaks a short text, a long one goes out in chunks with its volume, stop answers', async () => {
  // The speaker is signed in from the account window; here the same commands go from the quick-say page.
  assert.equal((await call(quick, 'xiaoai_login_start')).ok, true);
  assert.equal((await call(quick, 'xiaoai_status')).ok, true);
  await speakByKeys();
  assert.deepEqual(await status(), ['status ok', '播报指令已送达 ✓ 音箱应已出声']);
  assert.equal(spoken().at(-1), '/xiaoai-notify/say?text=%E4%BD%A0%E5%A5%BD%20%E5%B0%8F%E7%88%B1');

  await quick.click('#clear');
  await quick.type('#text', '这是一段比较长的文字，用来试一试音箱的分段接力播放是不是按预期工作的，再多写几个字凑够长度。');
  await quick.type('#volume', '35');
  await quick.click('#say');
  await until(quick, 'the long-text answer', () => document.getElementById('status').className === 'status ok');
  assert.deepEqual(await status(), ['status ok', '已开始 ✓ （长文已切 3 段，后台接力播放）']);
  assert.match(spoken().at(-1), /&volume=35$/);
  await screenshot(quick, 'e2e-quicksay');

  await quick.click('#stop');
  await until(quick, 'the stop answer', () => document.getElementById('status').textContent.startsWith('⏹'));
  assert.deepEqual(await status(), ['status ok', '⏹ 已静音掐断（静默句号）']);
});
