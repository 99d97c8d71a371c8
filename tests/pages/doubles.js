'use strict';
// The outside world of the account and quick-say pages for one test home: a keyring of its own,
// the GitHub double with its curl wrapper, the stand-in agent server on a free port, the stand-in
// Codex app-server, and a browser opener that only records what it is asked to open. Each adds
// its variables to the home's environment (which the command driver runs with) and ends with
// the home's clean-up.

const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { spawn, execFile } = require('node:child_process');

const FIXTURES = path.resolve(__dirname, '..', 'fixtures');
const GITHUB_DOUBLE = path.join(FIXTURES, 'github-double');
const CODEX_LAUNCHER = 'packages/subagent/subagent-codex/node_modules/@openai/codex/bin/codex.js';

// Starts a helper in a process group of its own and waits for its "ready ..." line; resolves to
// the rest of that line. The group is ended when the home is cleaned up.
function startReady(home, program, args, env) {
  const child = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'inherit'], detached: true });
  home.onCleanup(() => { try { process.kill(-child.pid, 'SIGKILL'); } catch (e) { /* gone */ } });
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (data) => {
      out += data;
      const line = out.split('\n').find((l) => l.startsWith('ready '));
      if (line) resolve(line.slice(6).trim());
    });
    child.once('exit', (code) => reject(new Error(`${path.basename(args[0] || program)} ended with ${code}`)));
  });
}

/// A port on 127.0.0.1 that nothing listens on now (the end-to-end helpers use it too).
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Deadlines here are read from the monotonic clock, which a step of the wall clock leaves alone.
function waitForPort(port) {
  const deadline = performance.now() + 15000;
  return new Promise((resolve, reject) => {
    const attempt = () => {
      const socket = net.connect(port, '127.0.0.1');
      socket.once('connect', () => { socket.destroy(); resolve(); });
      socket.once('error', () => {
        if (performance.now() > deadline) reject(new Error('nothing listens on ' + port));
        else setTimeout(attempt, 50);
      });
    };
    attempt();
  });
}

/// A Secret Service of the home's own, so that sign-ins of one test never reach another.
async function privateKeyring(home) {
  const dir = path.join(home.root, 'keyring');
  home.env.DBUS_SESSION_BUS_ADDRESS = await startReady(home, path.join(GITHUB_DOUBLE, 'private-keyring.sh'), [dir], home.env);
  return {
    /// Stores a credential as the application does (service "Corveth Desktop", username = key).
    store(name, value) {
      return new Promise((resolve, reject) => {
        const child = execFile('secret-tool', ['store', '--label', `${name}.Corveth Desktop`, 'service', 'Corveth Desktop', 'username', name],
          { env: home.env }, (error) => (error ? reject(error) : resolve()));
        child.stdin.end(value);
      });
    },
    /// The stored text of a credential, or null.
    lookup(name) {
      return new Promise((resolve) => {
        execFile('secret-tool', ['lookup', 'service', 'Corveth Desktop', 'username', name], { env: home.env, encoding: 'utf8' },
          (error, stdout) => resolve(error ? null : stdout));
      });
    },
  };
}

/// The GitHub double for github.com and api.github.com, reached by the curl wrapper first on the
/// search path; `script` sets its answers (token and login default to those below).
async function githubDouble(home, script = {}) {
  const dir = path.join(home.root, 'github-double');
  fs.mkdirSync(dir, { recursive: true });
  const double = {
    token: 'ghp_pagetesttoken0000000000000000000000',
    login: 'page-tester',
    script(value) {
      const full = { token: double.token, login: double.login, ...value };
      fs.writeFileSync(path.join(dir, 'script.json.part'), JSON.stringify(full));
      fs.renameSync(path.join(dir, 'script.json.part'), path.join(dir, 'script.json'));
    },
    /// Requests that reached the double (tunnels left out), as {method, path, body}.
    requests(method, pathname) {
      const file = path.join(dir, 'requests.jsonl');
      if (!fs.existsSync(file)) return [];
      return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l))
        .filter((r) => r.method !== 'CONNECT' && (!method || (r.method === method && r.path.split('?')[0] === pathname)));
    },
  };
  double.script(script);
  await startReady(home, '/usr/bin/python3', [path.join(GITHUB_DOUBLE, 'github_double.py'), dir], home.env);
  home.env.GITHUB_DOUBLE_DIR = dir;
  home.env.GITHUB_DOUBLE_REAL_CURL = '/usr/bin/curl';
  home.env.PATH = path.join(GITHUB_DOUBLE, 'bin') + ':' + home.env.PATH;
  return double;
}

/// The stand-in agent server on a free port, which the speaker commands reach through KEL_PORT;
/// `env` holds its own hooks (KEL_STANDIN_XIAOAI_FLOW and so on).
async function agentServer(home, env = {}) {
  const port = await freePort();
  const requestLog = path.join(home.root, 'speaker-requests.jsonl');
  const child = spawn(process.execPath, ['apps/cli/lib/bin.js', 'web', '--host', '127.0.0.1', '--port', String(port), '--no-open'], {
    cwd: path.join(FIXTURES, 'agent-server'),
    env: { ...home.env, KEL_STANDIN_REQUEST_LOG: requestLog, ...env },
    stdio: 'ignore',
    detached: true,
  });
  home.onCleanup(() => { try { process.kill(-child.pid, 'SIGKILL'); } catch (e) { /* gone */ } });
  await waitForPort(port);
  home.env.KEL_PORT = String(port);
  return {
    port,
    /// The speaker paths asked so far, with their queries.
    paths() {
      if (!fs.existsSync(requestLog)) return [];
      return fs.readFileSync(requestLog, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l).url);
    },
  };
}

/// An installation folder (KEL_DIR) whose Codex launcher is the stand-in app-server, run by the
/// scenario given (see tests/fixtures/codex-app-server/codex.js).
function codexInstall(home, scenario = {}) {
  const kelDir = path.join(home.root, 'kel-dir');
  const launcher = path.join(kelDir, CODEX_LAUNCHER);
  fs.mkdirSync(path.dirname(launcher), { recursive: true });
  fs.copyFileSync(path.join(FIXTURES, 'codex-app-server', 'codex.js'), launcher);
  const file = path.join(home.root, 'codex-scenario.json');
  const install = {
    log: path.join(home.root, 'codex-received.log'),
    scenario(value) { fs.writeFileSync(file, JSON.stringify({ log: install.log, ...value })); },
    /// The methods of the requests the stand-in received, in order.
    methods() {
      if (!fs.existsSync(install.log)) return [];
      return fs.readFileSync(install.log, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l).method).filter(Boolean);
    },
  };
  install.scenario(scenario);
  home.env.KEL_DIR = kelDir;
  home.env.CODEX_STANDIN_SCENARIO = file;
  return install;
}

/// An xdg-open first on the search path that records each address instead of opening a browser;
/// with `fails`, it then fails as xdg-open does on a machine without a handler for the address
/// (its message on the error output, exit 3).
function recordingOpener(home, { fails = false } = {}) {
  const bin = path.join(home.root, 'opener-bin');
  const record = path.join(home.root, 'opened.txt');
  fs.mkdirSync(bin, { recursive: true });
  const failure = fails ? `echo "xdg-open: no method available for opening '$1'" >&2\nexit 3\n` : '';
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n${failure}`, { mode: 0o755 });
  home.env.PATH = bin + ':' + home.env.PATH;
  const opened = () => (fs.existsSync(record) ? fs.readFileSync(record, 'utf8').split('\n').filter(Boolean) : []);
  return {
    opened,
    /// The addresses once `count` of them are recorded: a command starts the opener and leaves it
    /// alone, so the record may still be on its way when the command has answered. Fails after
    /// 15 s showing what the record holds.
    async openedWhen(count) {
      const deadline = performance.now() + 15000;
      for (;;) {
        const now = opened();
        if (now.length >= count) return now;
        if (performance.now() > deadline) throw new Error(`the opener recorded ${now.length} of ${count}: ${JSON.stringify(now)}`);
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
    },
  };
}

module.exports = { freePort, privateKeyring, githubDouble, agentServer, codexInstall, recordingOpener };
