// The backup overview over 50 workspace repositories (201 git runs): through the dispatcher and
// the command, against the same git runs from a plain shell script, the two sides interleaved in
// one run. Prints both medians and their ratio (the goal is 1.05 or less).
//
//   backup_overview_bench            BENCH_PAIRS (default 9)

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/json.h"
#include "paired_timing.h"
#include "platform/process.h"
#include "app/command_table.h"
#include "shell/dispatcher.h"

namespace {
namespace fs = std::filesystem;

constexpr int kWorkspaces = 50;

// True needs both a result from run_process and a success inside it; `done` is dereferenced only
// once ok() holds.
bool run(const std::string& program, const std::vector<std::string>& args, const fs::path& folder) {
  platform::ProcessSpec spec;
  spec.program = program;
  spec.args = args;
  spec.working_dir = folder.string();
  const auto done = platform::run_process(spec);
  return done.ok() && done->success();
}

void write(const fs::path& file, const std::string& text) {
  // An ofstream does not create missing folders, so "src" and "kel/storages" are made here on
  // first use.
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
    // Each round rewrites the same 20 files with its own number ("0", "1", then "2"), so every
    // commit has a change to record; with equal content git would refuse the second one.
    for (int c = 0; c < 3; ++c) {
      for (int f = 0; f < 20; ++f) write(folder / "src" / ("f" + std::to_string(f) + ".txt"), std::to_string(c) + "\n");
      run("git", {"add", "-A"}, folder);
      run("git", {"commit", "-q", "-m", "c" + std::to_string(c)}, folder);
    }
    // Written after the last commit, so it stays untracked and gives each workspace one pending
    // file.
    write(folder / "pending.txt", "new\n");
    folders.push_back(folder.string());
    records["w" + std::to_string(i)] = {{"path", folder.string()}, {"title", "W"}, {"updatedAt", "2024"}};
  }
  // The index goes below root / "kel" because private_home() points KEL_HOME there.
  write(root / "kel" / "storages" / "workspace.json",
        core::to_json_text(core::Json{{"tables", {{"workspaces", records}}}}));
  return folders;
}

}  // namespace

int main() {
  // Must come first: it sets HOME and KEL_HOME for this process, and the git runs started later
  // inherit them.
  const fs::path root = bench::private_home("pellmar-overview-bench");
  if (root.empty()) return 1;
  // The new HOME holds no git configuration, so the commits take their identity from these
  // variables.
  setenv("GIT_AUTHOR_NAME", "Bench", 1);
  setenv("GIT_AUTHOR_EMAIL", "bench@example.invalid", 1);
  setenv("GIT_COMMITTER_NAME", "Bench", 1);
  setenv("GIT_COMMITTER_EMAIL", "bench@example.invalid", 1);
  const auto folders = make_workspaces(root);

  shell::Dispatcher dispatcher(app::build_command_table());
  std::size_t reply_size = 0;
  auto through_command = [&] {
    const auto reply = shell::dispatch_and_wait(dispatcher, "backup_overview", core::Json::object(), {});
    reply_size = reply ? reply->text.size() : 0;
  };
  // The script is found beside this source through its compile-time path, so the source folder
  // must still exist at run time.
  std::vector<std::string> script = {"sh", (fs::path(__FILE__).parent_path() / "backup_overview.sh").string()};
  script.insert(script.end(), folders.begin(), folders.end());
  auto plain_script = [&] { bench::spawn_plain(script, root.string()); };

  // With 9 pairs each side runs 10 times, the first being an untimed warm-up.
  const auto times = bench::interleave(bench::pairs_from_env(9), through_command, plain_script);
  bench::report("backup_overview over " + std::to_string(kWorkspaces) + " workspaces", "command (dispatcher)",
                "the same git runs from sh", times, 1.05);
  std::printf("  reply %zu bytes\n", reply_size);
  std::error_code ignored;
  fs::remove_all(root, ignored);
  // The exit status tells only whether the last reply held text; a ratio above 1.05 still ends
  // with 0.
  return reply_size > 0 ? 0 : 1;
}
