#include "integration/accounts/accounts_support.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <future>

#include "core/text.h"
#include <stdexcept>

namespace fs = std::filesystem;

namespace accounts_test {

CodexInstall::CodexInstall(const core::Json& scenario) {
  const fs::path launcher = root_.path() / "kel-dir" / accounts::kCodexLauncherRelative;
  fs::create_directories(launcher.parent_path());
  fs::copy_file(fs::path(PELLMAR_FIXTURES_DIR) / "codex-app-server" / "codex.js", launcher);
  set_scenario(scenario);
}

// Both paths overwrite whatever the scenario held under these keys, so the readers below find the
// files.
void CodexInstall::set_scenario(core::Json scenario) {
  scenario["log"] = (root_ / "received.jsonl").string();
  scenario["startFile"] = (root_ / "start.json").string();
  test_support::write_file(root_ / "scenario.json", core::to_json_text(scenario));
  // Assigning without this reset would build the new guard first and destroy the old one after it,
  // when the variable is already set anew.
  scenario_env_.reset();
  scenario_env_ = std::make_unique<test_support::ScopedEnv>("CODEX_STANDIN_SCENARIO", (root_ / "scenario.json").string());
}

std::vector<core::Json> CodexInstall::received() const {
  std::vector<core::Json> lines;
  const auto text = test_support::read_file(root_ / "received.jsonl");
  if (!text) return lines;
  // A line that is no valid JSON, such as one still being written, becomes a discarded value
  // instead of an exception.
  for (const auto& line : core::output_lines(*text)) lines.push_back(core::Json::parse(line, nullptr, false));
  return lines;
}

core::Json CodexInstall::start_record() const {
  const auto text = test_support::read_file(root_ / "start.json");
  return text ? core::Json::parse(*text, nullptr, false) : core::Json();
}

accounts::CodexAccountSetup CodexInstall::setup() const {
  accounts::CodexAccountSetup setup;
  setup.server.install_dir = dir();
  setup.server.add_proxy_env = [](platform::ProcessSpec&) {};
  setup.login_deadline = std::chrono::seconds(20);  // a sign-in that goes wrong must not hang the test
  // The callback holds its own shared pointer, so it stays usable even if it outlives this object.
  setup.open_link = [opened = opened](const std::string& url) {
    opened->push_back(url);
    return core::ok_status();
  };
  setup.print_line = [printed = printed](const std::string& line) { printed->push_back(line); };
  return setup;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // The condition is tested before the deadline, so even a limit of zero gets one check.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool process_ended(int pid) {
  const auto stat = test_support::read_file("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  // The state follows the command name in parentheses, which may itself hold blanks.
  const auto close = stat->rfind(')');
  // The last parenthesis counts: in "7 (a) b) Z 1" the three characters from it are ") Z", a
  // zombie.
  return close == std::string::npos || stat->compare(close, 3, ") Z") == 0;
}

void end_process(int pid) {
  // A pid of 0 or below would make kill signal a whole group of processes.
  if (pid > 0 && !process_ended(pid)) ::kill(pid, SIGKILL);
}

core::Result<std::string> answer_within(std::chrono::milliseconds limit, std::function<core::Result<std::string>()> call,
                                        const std::function<void()>& unstick) {
  auto done = std::make_shared<std::promise<core::Result<std::string>>>();
  auto answered = done->get_future();
  std::thread runner([done, call = std::move(call)] { done->set_value(call()); });
  if (answered.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "the call did not answer within " << limit.count() << " ms";
    unstick();
  }
  // This join has no limit, so unstick must make the call return. A late answer is still handed
  // back, beside the recorded failure.
  runner.join();
  return answered.get();
}

namespace {
std::size_t entries_in(const fs::path& folder) {
  std::error_code error;
  // A folder that cannot be opened yields the end iterator, and so a count of 0.
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder, error), fs::directory_iterator()));
}
}  // namespace

std::size_t own_thread_count() { return entries_in("/proc/self/task"); }

LocalServer::LocalServer(std::function<void(int socket)> serve) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, which lets the kernel choose a free one; getsockname then reads it back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0) {
    throw std::runtime_error("cannot listen");
  }
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this, serve = std::move(serve)] {
    while (true) {
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) return;
      // Each worker gets its own copy of serve, so state shared between connections must be
      // captured by reference or pointer.
      workers_.emplace_back([serve, connection] {
        serve(connection);
        ::close(connection);
      });
    }
  });
}

LocalServer::~LocalServer() {
  ::shutdown(listener_, SHUT_RDWR);
  ::close(listener_);
  // The shutdown makes a blocked accept4 fail, which ends the acceptor. It is joined first because
  // it adds to workers_, which must not grow during the loop below.
  acceptor_.join();
  for (auto& worker : workers_) worker.join();
}

std::string read_request(int socket) {
  std::string bytes;
  char buffer[4096];
  // Searching all bytes so far finds a blank line split over two reads. Body bytes that came along
  // are returned too.
  while (bytes.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

void send_all(int socket, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return, where SIGPIPE would end the test
    // process.
    const ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

std::uint16_t free_port() {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  // Nothing holds the port any longer, so another socket may take it before the caller does.
  return ntohs(address.sin_port);
}

}  // namespace accounts_test
