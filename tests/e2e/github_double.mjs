// The GitHub double (tests/fixtures/github-double) for the end-to-end tests: started on loopback
// with a state folder of its own, scripted through its script file, read through its records.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { sourceDir, tempDir } from './harness.mjs';

const doubleScript = path.join(sourceDir, 'tests', 'fixtures', 'github-double', 'github_double.py');

/// Starts the double; resolves once it listens. `stop()` ends it.
export async function startGithubDouble(script = {}) {
  const dir = path.join(tempDir('github'), 'double');
  const child = spawn('/usr/bin/python3', [doubleScript, dir, '--git', '/usr/bin/git'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    let seen = '';
    child.stdout.on('data', (data) => {
      seen += data;
      const ready = /^ready (\d+)$/m.exec(seen);
      if (ready) resolve(Number(ready[1]));
    });
    child.once('exit', (code) => reject(new Error(`the GitHub double ended with ${code}`)));
  });
  const github = {
    dir,
    port,
    caFile: path.join(dir, 'tls', 'ca.pem'),
    script(value) {
      fs.writeFileSync(path.join(dir, 'script.json.part'), JSON.stringify(value));
      fs.renameSync(path.join(dir, 'script.json.part'), path.join(dir, 'script.json'));
    },
    /// A bare repository of the double, created empty.
    createRepo(fullName) {
      const folder = path.join(dir, 'repos', `${fullName}.git`);
      fs.mkdirSync(path.dirname(folder), { recursive: true });
      execFileSync('/usr/bin/git', ['init', '-q', '--bare', '--initial-branch=main', folder]);
      return folder;
    },
    /// A revision of one of its repositories, or null.
    revParse(fullName, revision) {
      try {
        return execFileSync('/usr/bin/git', ['--git-dir', path.join(dir, 'repos', `${fullName}.git`), 'rev-parse', revision],
          { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
      } catch (_) {
        return null;
      }
    },
    requests() {
      const file = path.join(dir, 'requests.jsonl');
      if (!fs.existsSync(file)) return [];
      return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)).filter((r) => r.method !== 'CONNECT');
    },
    /// A git configuration that sends git's https traffic to the double (with the other lines given).
    gitConfig(file, extra = '') {
      fs.writeFileSync(file, `${extra}[http]\n\tproxy = http://127.0.0.1:${port}\n\tsslCAInfo = ${path.join(dir, 'tls', 'ca.pem')}\n`);
      return file;
    },
    stop() {
      child.kill('SIGKILL');
    },
  };
  github.script(script);
  return github;
}
