// The selected commit at scale, through the dispatcher, against git's own commit in the same run:
//
//   selected_commit_bench   BENCH_PAIRS (default 7); SELECTED_BENCH_ONLY: refresh or names
//
// - refresh: the pending list's refresh right after a selected commit of 4,000 files of 48 KB
//   (backup_pending) against `git status --porcelain -z` (the runner's options and environment)
//   right after `git add -A` and `git commit` of the same files in a copy of the repository. The
//   commits themselves are untimed; each pair changes every file again first. A refresh reads
//   again every file whose index entry has no stat data of it (goal 1.5).
// - names: a selected commit of 40,000 ticked new files (long names in 40 folders) against
//   `git add -A` and `git commit` of them from the yardstick; after each call the commit is taken
//   back (untimed: the branch moved back, the index set to it), so the files are new again. The
//   goal is the selected commit's own time: under 10 s.
//
// The inputs lie in a temporary folder (TMPDIR; a memory file system keeps the disk out of it).

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "core/json.h"
#include "paired_timing.h"
#include "shell/dispatcher.h"

namespace {
namespace fs = std::filesystem;

constexpr int kRefreshFiles = 4000;
constexpr std::size_t kFileBytes = 48 * 1024;
constexpr int kTickedNames = 40000;

using bench::git;
using bench::write;

// A file of 48 KB of text that differs in every round.
std::string content(int file, int round) {
  std::string line = "file " + std::to_string(file) + " round " + std::to_string(round) + " ";
  std::string text;
  text.reserve(kFileBytes);
  while (text.size() + line.size() + 1 <= kFileBytes) text += line + "\n";
  text.resize(kFileBytes, '.');
  return text;
}

std::string refresh_name(int i) { return "folder-" + std::to_string(i % 40) + "/file-" + std::to_string(i) + ".txt"; }

void change_every_file(const fs::path& repo, int round) {
  for (int i = 0; i < kRefreshFiles; ++i) write(repo / refresh_name(i), content(i, round));
}

core::Json reply_json(shell::Dispatcher& dispatcher, const std::string& command, const core::Json& args) {
  const auto reply = shell::dispatch_and_wait(dispatcher, command, args, {});
  if (!reply || reply->kind != shell::CommandReply::Kind::Text) {
    std::fprintf(stderr, "%s failed: %s\n", command.c_str(), reply ? reply->text.c_str() : "unknown command");
    std::exit(1);
  }
  return core::Json::parse(reply->text);
}

void bench_refresh(shell::Dispatcher& dispatcher, const fs::path& root, int pairs) {
  const fs::path ours = root / "refresh-selected";
  const fs::path theirs = root / "refresh-git";
  core::Json ticked = core::Json::array();
  for (int i = 0; i < kRefreshFiles; ++i) ticked.push_back(refresh_name(i));
  for (const auto& repo : {ours, theirs}) {
    fs::create_directories(repo);
    git(repo, {"init", "-q", "-b", "main"});
    for (int i = 0; i < 40; ++i) fs::create_directories(repo / ("folder-" + std::to_string(i)));
    change_every_file(repo, 0);
    git(repo, {"add", "-A"});
    git(repo, {"commit", "-q", "-m", "base"});
  }
  const std::vector<std::string> status = {"git", "-c", "core.quotepath=false", "status", "--porcelain", "-z"};
  const std::vector<std::string> runner_env = {"GIT_OPTIONAL_LOCKS=0", "LC_ALL=C"};
  int round = 0;
  std::size_t listed = 1;
  const auto after_selected_commit = [&] {
    change_every_file(ours, ++round);
    const auto committed = reply_json(dispatcher, "backup_commit_selected",
                                      {{"path", ours.string()}, {"files", ticked}, {"message", "m"}, {"push", false}});
    if (committed["files"] != kRefreshFiles) std::exit(1);
    return bench::seconds_of([&] {
      listed = reply_json(dispatcher, "backup_pending", {{"path", ours.string()}})["count"].get<std::size_t>();
    });
  };
  const auto after_git_commit = [&] {
    change_every_file(theirs, round);
    git(theirs, {"add", "-A"});
    git(theirs, {"commit", "-q", "-m", "m"});
    return bench::seconds_of([&] { bench::spawn_plain(status, theirs.string(), runner_env); });
  };
  const bench::Paired times = bench::interleave_timed(pairs, after_selected_commit, after_git_commit);
  bench::report("the pending list right after a commit of " + std::to_string(kRefreshFiles) + " files of 48 KB",
                "backup_pending after the selected one", "git status after git commit", times, 1.5);
  if (listed != 0) std::printf("  (the pending list still held %zu entries)\n", listed);
}

void bench_names(shell::Dispatcher& dispatcher, const fs::path& root, int pairs) {
  const fs::path ours = root / "names-selected";
  const fs::path theirs = root / "names-git";
  core::Json ticked = core::Json::array();
  for (const auto& repo : {ours, theirs}) {
    fs::create_directories(repo);
    git(repo, {"init", "-q", "-b", "main"});
    write(repo / "base.txt", "base\n");
    git(repo, {"add", "-A"});
    git(repo, {"commit", "-q", "-m", "base"});
    for (int i = 0; i < 40; ++i) fs::create_directories(repo / ("a-rather-long-folder-name-for-the-list-" + std::to_string(i)));
  }
  for (int i = 0; i < kTickedNames; ++i) {
    const std::string name = "a-rather-long-folder-name-for-the-list-" + std::to_string(i % 40) + "/file-number-" +
                             std::to_string(i) + "-with-a-long-tail.txt";
    for (const auto& repo : {ours, theirs}) write(repo / name, "x\n");
    ticked.push_back(name);
  }
  const auto take_back = [](const fs::path& repo) { git(repo, {"reset", "-q", "HEAD~1"}); };
  const auto selected = [&] {
    const double seconds = bench::seconds_of([&] {
      const auto reply = reply_json(dispatcher, "backup_commit_selected",
                                    {{"path", ours.string()}, {"files", ticked}, {"message", "many"}, {"push", false}});
      if (reply["files"] != kTickedNames) std::exit(1);
    });
    take_back(ours);
    return seconds;
  };
  const auto plain = [&] {
    const double seconds = bench::seconds_of([&] {
      git(theirs, {"add", "-A"});
      git(theirs, {"commit", "-q", "-m", "many"});
    });
    take_back(theirs);
    return seconds;
  };
  const bench::Paired times = bench::interleave_timed(pairs, selected, plain);
  bench::report("a commit of " + std::to_string(kTickedNames) + " ticked new files", "backup_commit_selected",
                "git add -A and git commit", times, 0);
  std::printf("  goal: the selected commit under 10 s (median %.2f s)\n", bench::median(times.a));
}

}  // namespace

int main() {
  const fs::path root = bench::private_home("pellmar-selected-bench");
  if (root.empty()) return 1;
  // No automatic maintenance on either side: a gc now and then would time the gc, not the commit.
  write(root / ".gitconfig", "[maintenance]\n\tauto = false\n[gc]\n\tauto = 0\n");
  for (const char* name : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"}) setenv(name, "Bench", 1);
  for (const char* name : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"}) setenv(name, "bench@example.invalid", 1);

  shell::Dispatcher dispatcher(app::build_command_table());
  const int pairs = bench::pairs_from_env(7);
  const char* only = std::getenv("SELECTED_BENCH_ONLY");
  const std::string which = only ? only : "";
  if (which.empty() || which == "refresh") bench_refresh(dispatcher, root, pairs);
  if (which.empty() || which == "names") bench_names(dispatcher, root, pairs);
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
