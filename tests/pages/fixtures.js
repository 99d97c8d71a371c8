'use strict';
// Homes and git repositories made for one test: an agent server home whose workspace list names
// the test's folders, and a private git identity so commits work anywhere.

const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { tempDir } = require('./harness');

function makeHome() {
  const root = tempDir('pellmar-pages-');
  const kelHome = path.join(root, '.kel');
  fs.mkdirSync(path.join(kelHome, 'storages'), { recursive: true });
  const gitconfig = path.join(root, '.gitconfig');
  fs.writeFileSync(gitconfig, '[user]\n\tname = Page Tester\n\temail = pages@example.invalid\n' +
    '[init]\n\tdefaultBranch = main\n[maintenance]\n\tauto = false\n');
  const env = {
    ...process.env,
    HOME: root,
    USERPROFILE: root,
    KEL_HOME: kelHome,
    GIT_CONFIG_GLOBAL: gitconfig,
    GIT_CONFIG_NOSYSTEM: '1',
    // Nothing listens on port 1: speaker commands never reach a server on 3080 that an
    // end-to-end test may be running. Tests that want an agent server set their own port.
    KEL_PORT: '1',
  };
  const cleanups = [];
  return {
    root,
    env,
    // Runs `fn` (before the folder goes) when the home is cleaned up, last added first.
    onCleanup(fn) { cleanups.push(fn); },
    // Writes the agent server's workspace index; the first entry is the most recently updated.
    setWorkspaces(paths) {
      const workspaces = {};
      paths.forEach((p, i) => {
        workspaces['ws' + i] = { path: p, title: path.basename(p), updatedAt: String(9000 - i) };
      });
      fs.writeFileSync(path.join(kelHome, 'storages', 'workspace.json'),
        JSON.stringify({ tables: { workspaces } }));
    },
    folder(name) {
      const dir = path.join(root, name);
      fs.mkdirSync(dir, { recursive: true });
      return dir;
    },
    git(dir, ...args) {
      return execFileSync('git', args, { cwd: dir, env, encoding: 'utf8' }).trim();
    },
    cleanup() {
      while (cleanups.length) cleanups.pop()();
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
}

function writeFiles(dir, files) {
  for (const [name, content] of Object.entries(files)) {
    const file = path.join(dir, name);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, content);
  }
}

// Makes a repository with one commit per entry of commits ({message, files, remove, date});
// returns their ids. A commit with a date is made at that time (any date text git reads).
function makeRepo(home, name, commits) {
  const dir = home.folder(name);
  home.git(dir, 'init', '-q');
  const ids = [];
  for (const commit of commits) {
    writeFiles(dir, commit.files || {});
    for (const gone of commit.remove || []) home.git(dir, 'rm', '-q', gone);
    home.git(dir, 'add', '-A');
    const env = commit.date ? { ...home.env, GIT_AUTHOR_DATE: commit.date, GIT_COMMITTER_DATE: commit.date } : home.env;
    execFileSync('git', ['commit', '-q', '--allow-empty', '-m', commit.message], { cwd: dir, env });
    ids.push(home.git(dir, 'rev-parse', 'HEAD'));
  }
  return { dir, ids };
}

function lines(n, make) {
  return Array.from({ length: n }, (_, i) => make(i + 1)).join('\n') + '\n';
}

module.exports = { makeHome, writeFiles, makeRepo, lines };
