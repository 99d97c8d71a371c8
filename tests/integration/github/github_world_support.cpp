/*
 * Builds the surroundings of each test and reads back what happened in them. SetUp isolates the
 * environment, starts a keyring and the double as child processes, and points git, curl and the
 * credential store at them through environment variables. From then on a test talks to the double
 * through files: script.json tells it how to answer, while requests.jsonl and the calls folder are
 * read afterwards. Tokens that are scripted or stored are collected in tokens_, and TearDown
 * searches for them before it stops the children.
 */
#include "integration/github/github_world.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>

#include "core/base64.h"
#include "core/text.h"
#include "shell/credentials.h"
#include "support/secret_leaks.h"

namespace github_test {
namespace fs = std::filesystem;
using namespace test_support;

namespace {

const fs::path kDoubleSource = fs::path(PELLMAR_FIXTURES_DIR) / "github-double";

/// The search path the test process started with: a test puts the double's wrappers in front of
/// it, and the next test of the same process must not find them as the real programs.
const std::string& original_search_path() {
  // Read once, on the first call, so that call must come before PATH is changed; SetUp's
  // find_program calls see to it. An unset PATH becomes an empty string, as a std::string cannot
  // be built from null.
  static const std::string path = getenv("PATH") ? getenv("PATH") : "";
  return path;
}

/// The program's path on the test process's original search path.
std::string find_program(const std::string& name) {
  // Colons become line breaks so that the line splitter can be used: "/usr/local/bin:/usr/bin"
  // gives two folders, tried in that order. An empty entry is skipped, as joining it with the name
  // would give a relative path.
  for (const auto& dir : core::output_lines(core::replace_all(original_search_path(), ":", "\n"))) {
    const fs::path candidate = fs::path(dir) / name;
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  // This fallback is not checked for existence; a program missing there shows up only when
  // something runs it.
  return "/usr/bin/" + name;
}

/// Starts a child in its own process group and waits for its "ready ..." line; the rest of it.
std::unique_ptr<platform::ChildProcess> start_ready(platform::ProcessSpec spec, std::string& rest) {
  // Stdout is piped because the ready line is read from it, while stderr stays visible in the
  // test's output. The process group of its own lets kill_group reach processes the child has
  // started too.
  spec.stdin_mode = platform::InputMode::Empty;
  spec.stdout_mode = platform::OutputMode::Pipe;
  spec.stderr_mode = platform::OutputMode::Inherit;
  spec.new_process_group = true;
  auto child = platform::spawn_process(spec);
  if (!child.ok()) {
    // ADD_FAILURE rather than an ASSERT, which cannot be used in a function that returns a value.
    // Callers have to check for null.
    ADD_FAILURE() << spec.program << " did not start: " << child.error();
    return nullptr;
  }
  const auto line = test_support::line_text(child.value()->read_stdout_line());
  if (!line || !line->starts_with("ready ")) {
    ADD_FAILURE() << spec.program << " did not get ready: " << line.value_or("(no output)");
    (void)child.value()->kill_group();
    child.value()->wait();
    return nullptr;
  }
  // Drops the six characters of "ready ": "ready 41873" leaves "41873". On the failing paths
  // above, rest keeps its old value.
  rest = line->substr(6);
  return std::move(child.value());
}

// Accepts a child that was never started, which TearDown relies on when SetUp gave up early or a
// test needed no extra host. The reset makes a second call do nothing.
void stop(std::unique_ptr<platform::ChildProcess>& child) {
  if (!child) return;
  (void)child->kill_group();
  child->wait();
  child.reset();
}

// The text goes to a sibling file that is then renamed over the target. A rename within one folder
// replaces the file in one step, so the running double reads the old script or the new one, but no
// half-written one.
void write_whole(const fs::path& file, const std::string& text) {
  const fs::path part = file.string() + ".part";
  write_file(part, text);
  fs::rename(part, file);
}

/// The requests a listener of the test recorded in its folder's "requests.jsonl", in order.
std::vector<core::Json> recorded_requests(const fs::path& folder) {
  std::vector<core::Json> list;
  const auto text = read_file(folder / "requests.jsonl");
  // No file yet means that nothing was received, so the answer is an empty list and not a failure.
  if (!text) return list;
  for (const auto& line : core::output_lines(*text)) list.push_back(core::Json::parse(line));
  return list;
}

// Each argument ends with a NUL byte, so empty arguments and those with line breaks survive:
// "push\0-q\0" gives "push" and "-q". Bytes after the last NUL are dropped.
std::vector<std::string> split_nul(const std::string& bytes) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (bytes[at] == '\0') {
      parts.push_back(bytes.substr(start, at - start));
      start = at + 1;
    }
  }
  return parts;
}

}  // namespace

// The order matters: the real programs are looked up before the wrappers lead PATH, and the double
// must be running before the git configuration is written, because its port goes in there.
void GithubWorld::SetUp() {
  isolate_environment(root_);
  isolate_temporary_folder(root_ / "tmp");
  const std::string real_git = find_program("git");
  const std::string real_curl = find_program("curl");

  // A keyring of the test's own, so that tests (and other test suites) never see each other's
  // sign-ins.
  platform::ProcessSpec keyring;
  keyring.program = (kDoubleSource / "private-keyring.sh").string();
  keyring.args = {(root_ / "keyring").string()};
  std::string bus;
  keyring_ = start_ready(keyring, bus);
  ASSERT_TRUE(keyring_);
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);

  double_dir_ = root_ / "double";
  platform::ProcessSpec github;
  github.program = "/usr/bin/python3";
  github.args = {(kDoubleSource / "github_double.py").string(), double_dir_.string(), "--git", real_git};
  std::string port;
  double_ = start_ready(github, port);
  ASSERT_TRUE(double_);
  // An empty script still gets the default token and login, so the double has its script before
  // the first request.
  script(core::Json::object());

  // git reaches github.com through the double as its proxy, trusting the double's test CA. No
  // low-speed limit here: the program's own network runs must carry theirs.
  const fs::path config = root_ / "gitconfig";
  write_file(config, "[http]\n\tproxy = http://127.0.0.1:" + port + "\n\tsslCAInfo = " +
                         (double_dir_ / "tls" / "ca.pem").string() + "\n[init]\n\tdefaultBranch = main\n");
  // Git reads this file in place of the user's own global configuration.
  setenv("GIT_CONFIG_GLOBAL", config.c_str(), 1);
  for (const char* name : {"GIT_SSL_CAINFO", "GIT_SSL_CAPATH", "GIT_SSL_NO_VERIFY", "NO_PROXY", "no_proxy",
                           "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"}) {
    // Inherited values could replace the CA named in the configuration or lead traffic past the
    // proxy. NO_PROXY may also be left from an earlier test of this process that called
    // start_other_host.
    unsetenv(name);
  }
  // A git that wants credentials it has not been given fails at once instead of asking.
  setenv("GIT_TERMINAL_PROMPT", "0", 1);
  // A password helper from the host would still be asked although terminal prompts are off.
  for (const char* name : {"GIT_ASKPASS", "SSH_ASKPASS", "GIT_SSH_COMMAND"}) unsetenv(name);
  // The real programs are handed over by path, because once the bin folder leads PATH a lookup by
  // name finds the wrappers.
  setenv("GITHUB_DOUBLE_DIR", double_dir_.c_str(), 1);
  setenv("GITHUB_DOUBLE_REAL_GIT", real_git.c_str(), 1);
  setenv("GITHUB_DOUBLE_REAL_CURL", real_curl.c_str(), 1);
  const std::string path = (kDoubleSource / "bin").string() + ":" + original_search_path();
  setenv("PATH", path.c_str(), 1);
}

void GithubWorld::TearDown() {
  // An EXPECT, so that the children are stopped even when a leak is found.
  EXPECT_EQ(token_leaks(), std::vector<std::string>{});
  stop(other_host_);
  stop(hostile_);
  stop(double_);
  stop(keyring_);
}

// Replaces the whole script: answers, organisations and the like from an earlier call are gone
// unless given again. A token that is not a string is passed on but not added to the leak search.
void GithubWorld::script(core::Json value) {
  if (!value.contains("token")) value["token"] = kToken;
  if (value["token"].is_string()) tokens_.push_back(value["token"].get<std::string>());
  if (!value.contains("login")) value["login"] = kLogin;
  write_whole(double_dir_ / "script.json", core::to_json_text(value));
}

std::vector<core::Json> GithubWorld::requests() const {
  std::vector<core::Json> list;
  const auto text = read_file(double_dir_ / "requests.jsonl");
  if (!text) return list;
  for (const auto& line : core::output_lines(*text)) {
    auto entry = core::Json::parse(line);
    // CONNECT only opens a tunnel and is no request to GitHub. recorded_requests, used for the
    // other two hosts, keeps such entries.
    if (entry["method"] != "CONNECT") list.push_back(std::move(entry));
  }
  return list;
}

std::vector<core::Json> GithubWorld::requests_to(const std::string& method, const std::string& path) const {
  std::vector<core::Json> list;
  for (auto& entry : requests()) {
    const std::string full = entry["path"];
    // Compares without the query: "/user/repos?page=2" counts as "/user/repos". Without a question
    // mark, find returns npos and substr keeps the whole path.
    if (entry["method"] == method && full.substr(0, full.find('?')) == path) list.push_back(entry);
  }
  return list;
}

std::vector<std::vector<std::string>> GithubWorld::calls(const std::string& program) const {
  std::vector<fs::path> files;
  std::error_code error;
  // With the error code a missing folder yields no entries instead of an exception. The dash in
  // the prefix keeps "gitenv-" files out of the "git" list.
  for (const auto& entry : fs::directory_iterator(double_dir_ / "calls", error)) {
    if (entry.path().filename().string().starts_with(program + "-")) files.push_back(entry.path());
  }
  // A directory is listed in no particular order, so the order of the runs rests on their file
  // names sorting that way.
  std::sort(files.begin(), files.end());
  std::vector<std::vector<std::string>> list;
  for (const auto& file : files) list.push_back(split_nul(read_file(file).value_or("")));
  return list;
}

std::vector<std::vector<std::string>> GithubWorld::git_calls_with(const std::string& word) const {
  std::vector<std::vector<std::string>> list;
  for (auto& args : calls("git")) {
    // The word must equal a whole argument: "push" does not match "--push-option".
    if (std::find(args.begin(), args.end(), word) != args.end()) list.push_back(args);
  }
  return list;
}

std::vector<std::vector<std::string>> GithubWorld::git_low_speed_with(const std::string& word) const {
  const auto runs = calls("git");
  const auto environments = calls("gitenv");
  std::vector<std::vector<std::string>> list;
  // Pairs the runs with their environments by position, so both sets of files must sort alike. The
  // second bound keeps the index valid when fewer environments than runs were recorded.
  for (std::size_t i = 0; i < runs.size() && i < environments.size(); ++i) {
    if (std::find(runs[i].begin(), runs[i].end(), word) != runs[i].end()) list.push_back(environments[i]);
  }
  return list;
}

std::string GithubWorld::start_other_host() {
  platform::ProcessSpec listener;
  listener.program = "/usr/bin/python3";
  listener.args = {(fs::path(PELLMAR_FIXTURES_DIR) / "other-host" / "other_host.py").string(),
                   (root_ / "other-host").string()};
  std::string port;
  other_host_ = start_ready(listener, port);
  if (!other_host_) return {};
  // git's traffic goes through the double as its proxy; this host is reached directly.
  setenv("NO_PROXY", "127.0.0.1", 1);
  return "http://127.0.0.1:" + port + "/";
}

std::vector<core::Json> GithubWorld::other_host_requests() const { return recorded_requests(root_ / "other-host"); }

GithubWorld::HostileGithub GithubWorld::start_hostile_github() {
  platform::ProcessSpec hostile;
  hostile.program = "/usr/bin/python3";
  // Uses the real git again, not the wrapper now leading PATH, so the hostile side's own git runs
  // do not appear in calls("git").
  hostile.args = {(kDoubleSource / "github_double.py").string(), (root_ / "hostile").string(), "--git",
                  find_program("git"), "--any-host", "--tls-port", "443"};
  std::string ports;
  hostile_ = start_ready(hostile, ports);
  if (!hostile_) return {};
  // Written directly and not through script(), which would hand this host the token and the login.
  write_whole(root_ / "hostile" / "script.json", R"({"accept_any":true})");
  // The ready line carries two ports: "41873 443" gives the proxy address with 41873 and true,
  // while any other second word gives false.
  const auto blank = ports.find(' ');
  return {"http://127.0.0.1:" + ports.substr(0, blank), ports.substr(blank + 1) == "443",
          root_ / "hostile" / "tls" / "ca.pem"};
}

std::vector<core::Json> GithubWorld::hostile_requests() const { return recorded_requests(root_ / "hostile"); }

void GithubWorld::hostile_bare(const std::string& full_name) {
  const fs::path folder = root_ / "hostile" / "repos" / (full_name + ".git");
  fs::create_directories(folder.parent_path());
  git(root_.path(), {"init", "-q", "--bare", "--initial-branch=main", folder.string()});
}

void GithubWorld::sign_in(const std::string& token, const std::string& login) {
  store("GITHUB_TOKEN", token);
  store("GITHUB_LOGIN", login);
}

// A missing entry and a failed read both come back as none.
std::optional<std::string> GithubWorld::stored(const std::string& key) const {
  auto value = shell::open_credential_entry(key)->read();
  if (!value.ok()) return std::nullopt;
  return value.value();
}

void GithubWorld::store(const std::string& key, const std::optional<std::string>& value) {
  const auto entry = shell::open_credential_entry(key);
  ASSERT_TRUE(entry.ok());
  // Noted before the write, so the token is searched for even if storing it fails. Only this key
  // counts as a token.
  if (value && key == "GITHUB_TOKEN") tokens_.push_back(*value);
  if (value) {
    const auto written = entry->write(*value);
    ASSERT_TRUE(written.ok()) << written.error();
  } else {
    (void)entry->remove();
  }
}

// "tester/proj" becomes repos/tester/proj.git. Without create the path is returned whether or not
// the repository exists.
fs::path GithubWorld::bare(const std::string& full_name, bool create) {
  const fs::path folder = double_dir_ / "repos" / (full_name + ".git");
  if (create) {
    fs::create_directories(folder.parent_path());
    git(root_.path(), {"init", "-q", "--bare", "--initial-branch=main", folder.string()});
  }
  return folder;
}

// Sends kToken whatever token the test has scripted. The three variables hand git one extra
// configuration entry, and their guards must live until git has returned.
void GithubWorld::git_as_owner(const fs::path& folder, const std::vector<std::string>& args) {
  ScopedEnv count("GIT_CONFIG_COUNT", "1");
  ScopedEnv key("GIT_CONFIG_KEY_0", "http.extraHeader");
  ScopedEnv value("GIT_CONFIG_VALUE_0", "Authorization: Basic " + core::base64_encode(std::string("x-access-token:") + kToken));
  git(folder, args);
}

fs::path GithubWorld::workspace(const std::string& name) {
  const fs::path folder = root_ / "ws" / name;
  init_repo(folder);
  write_file(folder / "readme.md", "# " + name + "\n");
  commit_all(folder, "base");
  return folder;
}

void GithubWorld::list_workspaces(const std::vector<fs::path>& folders) {
  core::Json workspaces = core::Json::object();
  for (std::size_t i = 0; i < folders.size(); ++i) {
    // The first folder gets 2025-01-30, the second 2025-01-29 and so on. Up to 21 folders the day
    // keeps two digits, so the dates also sort correctly as text.
    workspaces["w" + std::to_string(i)] = {{"path", folders[i].string()},
                                           {"title", folders[i].filename().string()},
                                           {"updatedAt", "2025-01-" + std::to_string(30 - i)}};
  }
  write_file(kel_home() / "storages" / "workspace.json",
             core::to_json_text(core::Json{{"tables", {{"workspaces", workspaces}}}}));
}

std::vector<std::string> GithubWorld::token_leaks() const {
  // GitHub's side: the double is told the token and records the headers it received.
  return secret_leaks(tokens_, {{root_.path()}, driver_output(), {double_dir_ / "script.json", double_dir_ / "requests.jsonl"}});
}

}  // namespace github_test
