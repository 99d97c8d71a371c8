// A start that can show no window says so in one line and ends with exit code 1: without any
// display named, before anything is started, and with a display named that cannot be reached,
// after ending the agent server it had begun to start.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { test } from 'node:test';
import { appBinary, canConnect, demoHome, sleep, standInDir } from './harness.mjs';

const LINE = '[desktop-tandrel] 无法启动：没有可用的图形显示（DISPLAY 与 WAYLAND_DISPLAY 均未设置，或无法连接），请在桌面会话中运行';

const cases = [
  ['no display named', {}],
  ['a display that no server holds', { DISPLAY: ':4711', QT_QPA_PLATFORM: 'xcb' }],
];

for (const [what, display] of cases) {
  test(`a start with ${what} prints one line and ends with exit code 1`, async () => {
    assert.equal(await canConnect(3080), false, 'port 3080 must be free for this test');
    const homes = demoHome();
    const env = { ...process.env, HOME: homes.home, KEL_HOME: homes.kelHome, KEL_DIR: standInDir, ...display };
    for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'QT_QPA_PLATFORM']) if (!(name in display)) delete env[name];
    const run = spawnSync(appBinary, ['--help'], { env, encoding: 'utf8', timeout: 60000 });
    assert.equal(run.signal, null, run.stderr);
    assert.equal(run.status, 1, run.stderr);
    assert.equal(run.stdout.split('\n').filter((l) => l.startsWith('[desktop-tandrel]')).length, 0, run.stdout);
    const lines = run.stderr.split('\n').filter(Boolean);
    assert.deepEqual(lines.slice(-1), [LINE], run.stderr);
    if (!display.DISPLAY) assert.deepEqual(lines, [LINE]);
    // No server is left behind on its port.
    await sleep(1000);
    assert.equal(await canConnect(3080), false, 'a server outlived the start');
  });
}
