// The backup overview over 50 workspace repositories: through the dispatcher and the command,
// against the same git runs from a plain shell script, in one run. Prints both times and their
// ratio (the goal is 1.05 or less).

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/json.h"
#include "platform/process.h"
#include "app/command_table.h"
#include "shell/dispatcher.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWorkspaces = 50;
constexpr int kRounds = 5;

bool run(const std::string& program, const std::vector<std::string>& args, const fs::path& folder) {
  platform::ProcessSpec spec;
  spec.program = program;
  spec.args = args;
  spec.working_dir = folder.string();
  const auto done = platform::run_process(spec);
  return done.ok() && done->success();
}

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

/// Fifty workspaces: repositories with a few commits and pending files, listed in the index.
std::vector<std::string> make_workspaces(const fs::path& root) {
  std::vector<std::string> folders;
  core::Json records = core::Json::object();
  for (int i = 0; i < kWorkspaces; ++i) {
    const fs::path folder = root / ("ws" + std::to_string(i));
    fs::create_directories(folder);
    run("git", {"init", "-q", "-b", "main"}, folder);
    for (int c = 0; c < 3; ++c) {
      for (int f = 0; f < 20; ++f) write(folder / "src" / ("f" + std::to_string(f) + ".txt"), std::to_string(c) + "\n");
      run("git", {"add", "-A"}, folder);
      run("git", {"commit", "-q", "-m", "c" + std::to_string(c)}, folder);
    }
    write(folder / "pending.txt", "new\n");
    folders.push_back(folder.string());
    records["w" + std::to_string(i)] = {{"path", folder.string()}, {"title", "W"}, {"updatedAt", "2024"}};
  }
  write(root / "kel" / "storages" / "workspace.json",
        core::to_json_text(core::Json{{"tables", {{"workspaces", records}}}}));
  return folders;
}

double best_seconds(const std::function<void()>& body) {
  double best = 1e30;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = Clock::now();
    body();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "pellmar-overview-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path root = pattern;
  setenv("HOME", root.c_str(), 1);
  setenv("KEL_HOME", (root / "kel").c_str(), 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  setenv("GIT_AUTHOR_NAME", "Bench", 1);
  setenv("GIT_AUTHOR_EMAIL", "bench@example.invalid", 1);
  setenv("GIT_COMMITTER_NAME", "Bench", 1);
  setenv("GIT_COMMITTER_EMAIL", "bench@example.invalid", 1);
  const auto folders = make_workspaces(root);

  shell::Dispatcher dispatcher(app::build_command_table());
  std::size_t reply_size = 0;
  const double through_command = best_seconds([&] {
    const auto reply = shell::dispatch_and_wait(dispatcher, "backup_overview", core::Json::object(), {});
    reply_size = reply ? reply->text.size() : 0;
  });

  std::vector<std::string> script_args = {(fs::path(__FILE__).parent_path() / "backup_overview.sh").string()};
  script_args.insert(script_args.end(), folders.begin(), folders.end());
  const double plain_script = best_seconds([&] { run("sh", script_args, root); });

  std::printf("backup_overview over %d workspaces (best of %d): command %.3f s, shell script %.3f s\n",
              kWorkspaces, kRounds, through_command, plain_script);
  std::printf("ratio command/script: %.3f (goal <= 1.05); reply %zu bytes\n", through_command / plain_script,
              reply_size);
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return reply_size > 0 ? 0 : 1;
}
