// ChatGPT sign-in of the agent server's main conversation model (the openai-codex OAuth login
// of @mariozechner/pi-ai), run by the desktop application with node:
//
//   node pi-ai-codex-login.mjs login|logout|status [--no-open]
//
// Standard output carries the lines the application reads: "URL <link>" for the sign-in link,
// then one "OK <message>" or "ERR <message>" for the user. With --no-open (or
// CV_HELPER_NO_OPEN=1) the script opens no browser itself: the application opens the links.
// The credentials live in "auth.json" of the agent server's home (KEL_HOME, else ".kel" in the
// user's home folder), under "openai-codex", readable by the user alone.
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

const PROVIDER = 'openai-codex';
const CALLBACK_HOST = process.env.PI_OAUTH_CALLBACK_HOST || '127.0.0.1';
const CALLBACK_PORT = 1455;
// The sign-in waits for the browser as long as the application does (12 minutes), and no longer:
// a script whose application ended without ending it frees the callback port by then.
const LOGIN_DEADLINE_MS = Number(process.env.PELLMAR_LOGIN_DEADLINE_MS) || 12 * 60 * 1000;

// One line per message: the application reads line by line.
const oneLine = (text) => String(text).replace(/\s*[\r\n]+\s*/g, ' ').trim();
const say = (prefix, text) => process.stdout.write(`${prefix} ${oneLine(text)}\n`);

// An error text of the sign-in module can quote a whole token answer (one without its refresh
// token, for example). The message is shown to the user and echoed on the application's
// output, so token-like members and JSON Web Tokens in it are masked.
const SECRET_MEMBER = /("[^"]*(?:token|secret|password)[^"]*"\s*:\s*)"(?:[^"\\]|\\.)*"/gi;
const JSON_WEB_TOKEN = /\beyJ[\w-]*\.[\w-]+\.[\w-]*/g;
const maskSecrets = (text) =>
  String(text).replace(SECRET_MEMBER, '$1"***"').replace(JSON_WEB_TOKEN, '***');

export function serverHome(env = process.env) {
  if (env.KEL_HOME !== undefined) return env.KEL_HOME;
  return path.join(os.homedir(), '.kel');
}

export function authFile(env = process.env) {
  return path.join(serverHome(env), 'auth.json');
}

function readStore(file) {
  let text;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch (error) {
    if (error.code === 'ENOENT') return {};
    throw error;
  }
  const store = JSON.parse(text);
  if (store === null || typeof store !== 'object' || Array.isArray(store)) {
    throw new Error(`${file} 格式异常`);
  }
  return store;
}

// Written through a temporary file renamed into place, so a crash never leaves half a file. The
// temporary file is new (created exclusively under a random name, so nothing already at a name
// is followed or reused) and readable by the user alone from its creation; its bytes are on
// disk before the rename.
function writeStore(file, store) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const temp = `${file}.tmp-${randomBytes(8).toString('hex')}`;
  const fd = fs.openSync(temp, 'wx', 0o600);
  try {
    fs.writeFileSync(fd, JSON.stringify(store, null, 2) + '\n');
    fs.fsyncSync(fd);
  } catch (error) {
    fs.closeSync(fd);
    fs.rmSync(temp, { force: true });
    throw error;
  }
  fs.closeSync(fd);
  try {
    fs.renameSync(temp, file);
  } catch (error) {
    fs.rmSync(temp, { force: true });
    throw error;
  }
}

function describe(credentials) {
  const account = credentials.accountId ? `（账号 ${credentials.accountId}）` : '';
  if (typeof credentials.expires !== 'number') return `已登录 ChatGPT${account}`;
  const until = new Date(credentials.expires).toISOString().replace('T', ' ').replace(/\.\d+Z$/, ' UTC');
  return credentials.expires > Date.now()
    ? `已登录 ChatGPT${account}，令牌有效至 ${until}`
    : `已登录 ChatGPT${account}，令牌已于 ${until} 过期，使用时自动刷新`;
}

function status() {
  const credentials = readStore(authFile())[PROVIDER];
  return credentials ? describe(credentials) : '未登录';
}

function logout() {
  const file = authFile();
  const store = readStore(file);
  if (!store[PROVIDER]) return '本就未登录 ChatGPT';
  delete store[PROVIDER];
  writeStore(file, store);
  return '已登出 ChatGPT';
}

// The sign-in's callback server needs the port; a busy one is reported before anything starts.
function ensureCallbackPortFree() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', (error) =>
      reject(error.code === 'EADDRINUSE'
        ? new Error(`登录回调端口 ${CALLBACK_HOST}:${CALLBACK_PORT} 被占用（EADDRINUSE）`)
        : error));
    probe.listen(CALLBACK_PORT, CALLBACK_HOST, () => probe.close(resolve));
  });
}

function openInBrowser(url) {
  const [command, args] = process.platform === 'win32' ? ['cmd', ['/c', 'start', '""', url]]
    : process.platform === 'darwin' ? ['open', [url]] : ['xdg-open', [url]];
  try {
    spawn(command, args, { stdio: 'ignore', detached: true }).on('error', () => {}).unref();
  } catch {
    // The link is on standard output; the application shows it too.
  }
}

// Rejects once the sign-in's time is over; `clear` ends the wait.
function loginDeadline(ms) {
  let timer;
  const expired = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`超时：${Math.round(ms / 60000)} 分钟内未完成浏览器授权`)), ms);
  });
  return { expired, clear: () => clearTimeout(timer) };
}

async function login(noOpen) {
  await ensureCallbackPortFree();
  const { loginOpenAICodex } = await import('@mariozechner/pi-ai/oauth');
  const deadline = loginDeadline(LOGIN_DEADLINE_MS);
  const signIn = loginOpenAICodex({
    onAuth: ({ url }) => {
      say('URL', url);
      if (!noOpen) openInBrowser(url);
    },
    // Nobody can type into this script: without the browser's callback there is no code.
    onPrompt: async () => {
      throw new Error('未收到浏览器的授权回调');
    },
  });
  let credentials;
  try {
    credentials = await Promise.race([signIn, deadline.expired]);
  } finally {
    deadline.clear();
  }
  const file = authFile();
  const store = readStore(file);
  store[PROVIDER] = { type: 'oauth', ...credentials };
  writeStore(file, store);
  return describe(credentials);
}

export async function main(argv = process.argv.slice(2), env = process.env) {
  const action = argv[0];
  const noOpen = argv.includes('--no-open') || env.CV_HELPER_NO_OPEN === '1';
  try {
    let message;
    if (action === 'login') message = await login(noOpen);
    else if (action === 'logout') message = logout();
    else if (action === 'status') message = status();
    else {
      say('ERR', `未知操作：${action ?? '（无）'}（可选 login/logout/status）`);
      return 2;
    }
    say('OK', message);
    return 0;
  } catch (error) {
    say('ERR', `${action === 'login' ? '登录失败：' : ''}${maskSecrets(error?.message ?? error)}`);
    return 1;
  }
}

// The application reads this script's output through a pipe; when the application is gone
// (its process ended without ending this one), nobody waits for the sign-in any more.
const parent = process.ppid;
setInterval(() => {
  if (process.ppid !== parent) process.exit(1);
}, 1000).unref();

// The sign-in's callback server may still hold the event loop (after the deadline): the script
// ends once its last line is written.
const code = await main();
process.stdout.write('', () => process.exit(code));
