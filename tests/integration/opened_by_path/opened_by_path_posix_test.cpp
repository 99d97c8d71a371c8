// The program's files opened by their path, each with a FIFO, a folder or an endless device in
// the file's place: the commands and the agent server's start answer at once, as when the file
// cannot be read or written, and with little memory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "core/json.h"
#include "platform/process.h"
#include "shell/agent_server.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// What stands at the path in place of the file.
enum class Stand { Fifo, Folder, EndlessDevice };

const char* name_of(Stand stand) {
  switch (stand) {
    case Stand::Fifo: return "a FIFO";
    case Stand::Folder: return "a folder";
    case Stand::EndlessDevice: return "a link to /dev/zero";
  }
  return "";
}

void put(Stand stand, const fs::path& at) {
  fs::create_directories(at.parent_path());
  switch (stand) {
    case Stand::Fifo: ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); break;
    case Stand::Folder: fs::create_directories(at); break;
    case Stand::EndlessDevice: fs::create_symlink("/dev/zero", at); break;
  }
}

fs::file_type type_of(Stand stand) {
  switch (stand) {
    case Stand::Fifo: return fs::file_type::fifo;
    case Stand::Folder: return fs::file_type::directory;
    case Stand::EndlessDevice: return fs::file_type::symlink;
  }
  return fs::file_type::none;
}

// The workspaces of the overview's reply.
std::string overview_workspaces() {
  const std::string reply = test_support::bounded_invoke("backup_overview", core::Json::object());
  if (!reply.starts_with("OK:")) return reply;
  return "workspaces " + core::Json::parse(reply.substr(3))["workspaces"].dump();
}

// A world for the agent server's start in which nothing answers before the start and the
// started server answers at once; the start is a real child, a shell in node's place whose output
// goes where the start-up sends the server's.
struct StartWorld {
  int attempts = 0;
  std::optional<platform::ProcessSpec> spawned;
  std::vector<std::string> out, err;

  shell::AgentServerWorld world() {
    shell::AgentServerWorld w;
    w.connect = [this](const shell::ServerAddress&) {
      return ++attempts > 1 ? core::ok_status() : core::Status(core::fail("Connection refused (os error 111)"));
    };
    w.managed_keys = [] { return std::vector<std::pair<std::string, std::string>>{}; };
    w.detected_proxy = [] { return std::optional<std::string>(); };
    w.inject_proxy_env = [](platform::ProcessSpec&) {};
    w.spawn = [this](const platform::ProcessSpec& spec) {
      spawned = spec;
      platform::ProcessSpec stand_in = spec;
      stand_in.program = "/bin/sh";
      stand_in.args = {"-c", "echo kel output; echo kel error >&2"};
      stand_in.working_dir.clear();
      return platform::spawn_process(stand_in);
    };
    w.now = [] { return std::chrono::steady_clock::now(); };
    w.sleep = [](std::chrono::milliseconds) {};
    w.print_out = [this](const std::string& line) { out.push_back(line); };
    w.print_err = [this](const std::string& line) { err.push_back(line); };
    return w;
  }
};

// The start-up's first half: whether it spawned the server, and where the server's output went.
// A start that waits on the FIFO is let go by the test, which then reads from it.
std::string start_the_agent_server(const fs::path& log) {
  const auto settings = shell::read_server_settings([](std::string_view) { return std::optional<std::string>(); },
                                                    "/nonexistent", test_support::text_of(log.parent_path()));
  StartWorld started;
  const auto world = started.world();
  auto start = std::async(std::launch::async, [&] {
    auto first = shell::reuse_or_start_agent_server(settings, world);
    shell::wait_for_agent_server(settings, world);
    return first;
  });
  int reader = -1;
  if (start.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK);
  }
  auto first = start.get();
  if (first.child) first.child->wait();
  if (reader >= 0) ::close(reader);
  if (reader >= 0) return "HELD";
  if (!started.spawned || !first.child) return "not started: " + (started.err.empty() ? "" : started.err[0]);
  const bool up = !started.out.empty() && started.out.back() == "[desktop-tandrel] kel is up at 127.0.0.1:3080";
  return std::string(started.spawned->stdout_mode == platform::OutputMode::Inherit ? "output on our streams"
                                                                                   : "output to the log") +
         (up ? ", up" : ", not up");
}

class OpenedByPath : public ::testing::Test {
 protected:
  void SetUp() override { test_support::isolate_environment(root_); }
  test_support::TempDir root_;
};

TEST_F(OpenedByPath, AFifoAFolderOrAnEndlessDeviceInAFilesPlaceTakesTheFailurePath) {
  const fs::path kel = test_support::kel_home();
  const std::string imported = "OK:已导入 userId=1 的 passToken，请点「登录小爱」完成登录";
  const struct {
    std::string file;
    fs::path path;
    std::function<std::string()> run;
    std::string answer;
  } rows[] = {
      {"the shell log", kel / "desktop-tandrel.log",
       [] { return test_support::bounded_invoke("xiaoai_import_token", {{"userId", "1"}, {"passToken", "p"}}); }, imported},
      {"the workspace list", kel / "storages" / "workspace.json", overview_workspaces, "workspaces []"},
      {"the pending GitHub sign-in", kel / ".github-device.json",
       [] { return test_support::bounded_invoke("backup_github_device_poll", core::Json::object()); }, "ERR:没有进行中的登录流程"},
      {"the agent server's log", kel / "kel-host.log", [kel] { return start_the_agent_server(kel / "kel-host.log"); },
       "output on our streams, up"},
  };
  for (const auto& row : rows) {
    for (const Stand stand : {Stand::Fifo, Stand::Folder, Stand::EndlessDevice}) {
      put(stand, row.path);
      EXPECT_EQ(row.run(), row.answer) << row.file << " is " << name_of(stand);
      EXPECT_EQ(fs::symlink_status(row.path).type(), type_of(stand)) << row.file << " is left as it was";
      fs::remove_all(row.path);
    }
  }
}

}  // namespace
