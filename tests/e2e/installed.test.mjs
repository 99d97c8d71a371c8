// The installed program: `cmake --install` of the build into a temporary prefix, then the
// installed executable runs and finds its run-time data in the prefix's data folder (the tray's
// usage dashboard, here a stand-in placed there).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import {
  appBinary, canConnect, cleanUp, demoHome, sourceDir, startApp, startSessionServices, tempDir, tray, waitFor,
} from './harness.mjs';

let app, item, meter, scanRecord, openRecord;

before(async () => {
  assert.equal(await canConnect(3080), false, 'port 3080 must be free for this test');
  const prefix = path.join(tempDir('prefix'), 'usr');
  const installEnv = { ...process.env };
  delete installEnv.DESTDIR;
  execFileSync('cmake', ['--install', path.dirname(appBinary), '--prefix', prefix], { env: installEnv, stdio: 'ignore' });
  meter = path.join(prefix, 'share', 'pellmar', 'token-meter');
  fs.cpSync(path.join(sourceDir, 'tests', 'fixtures', 'token-meter'), meter, { recursive: true });

  // A desktop opener that records what it was asked to open.
  const records = tempDir('records');
  scanRecord = path.join(records, 'scan.json');
  openRecord = path.join(records, 'opened.txt');
  const bin = tempDir('bin');
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$@" > '${openRecord}.part' && mv '${openRecord}.part' '${openRecord}'\n`, { mode: 0o755 });

  const services = await startSessionServices({ tray: true });
  const homes = demoHome();
  app = await startApp({
    binary: path.join(prefix, 'bin', 'Pellmar'),
    home: homes.home,
    kelHome: homes.kelHome,
    env: { PATH: `${bin}:${process.env.PATH}`, PELLMAR_TEST_METER_RECORD: scanRecord },
  });
  await app.page('http://127.0.0.1:3080/');
  item = await services.trayItem();
});

after(cleanUp);

test('the usage dashboard starts from the installed data folder', async () => {
  await tray(item, 'click', '用量成本看板');
  const scanned = await waitFor(() => fs.existsSync(scanRecord) && JSON.parse(fs.readFileSync(scanRecord, 'utf8')), 'the scanner to run');
  assert.deepEqual(scanned, { script: path.join(meter, 'scan.mjs'), args: [] });
  const opened = await waitFor(() => fs.existsSync(openRecord) && fs.readFileSync(openRecord, 'utf8'), 'the dashboard to open');
  assert.equal(opened, `${path.join(meter, 'dashboard.html')}\n`);
});
