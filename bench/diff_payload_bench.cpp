// backup_diff_payload for a 6000-line file pair (last backup point against the work tree, 600
// hunks) against the plain git runs that the comparison needs, started with posix_spawn and
// their output read whole; the two sides interleaved in one run (the goal is 1.20 or less).
//
//   diff_payload_bench            BENCH_PAIRS (default 15)

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backup/diff_payload.h"
#include "paired_timing.h"

namespace {
namespace fs = std::filesystem;

constexpr int kCallsPerSample = 5;

struct BenchRepo {
  fs::path root;
  fs::path repo;

  BenchRepo() {
    std::string pattern = (fs::temp_directory_path() / "pellmar-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    repo = root / "repo";
    fs::create_directories(repo);
    setenv("HOME", root.c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    git({"init", "-q", "-b", "main"});
    git({"config", "user.name", "Bench"});
    git({"config", "user.email", "bench@example.invalid"});
    write(lines(6000, "line "));
    git({"add", "big.txt"});
    git({"commit", "-q", "-m", "base"});
    // Every tenth line changed, so the diff has 600 hunks.
    std::string changed;
    for (int i = 1; i <= 6000; ++i) {
      changed += (i % 10 == 0 ? "changed " : "line ") + std::to_string(i) + "\n";
    }
    write(changed);
  }
  ~BenchRepo() {
    std::error_code error;
    fs::remove_all(root, error);
  }

  static std::string lines(int count, const std::string& prefix) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += prefix + std::to_string(i) + "\n";
    return text;
  }
  void write(const std::string& content) const {
    std::ofstream(repo / "big.txt", std::ios::binary | std::ios::trunc) << content;
  }
  // One git run with the runner's fixed options and environment, output read whole.
  void git(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"git", "-c", "core.quotepath=false"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    if (bench::spawn_plain(argv, repo.string(), {"GIT_OPTIONAL_LOCKS=0", "LC_ALL=C"}, &out) != 0) std::abort();
  }
};

}  // namespace

int main() {
  const BenchRepo repo;
  auto payload = [&] {
    for (int i = 0; i < kCallsPerSample; ++i) {
      if (!backup::backup_diff_payload_blocking(repo.repo.string(), backup::listed_paths("big.txt", std::nullopt), "HEAD", "WORKTREE").ok()) {
        std::abort();
      }
    }
  };
  // The same runs: repository test, the old side, the zero-context diff and the old side's short
  // name (the work-tree side is a file read).
  auto raw_runs = [&] {
    for (int i = 0; i < kCallsPerSample; ++i) {
      repo.git({"rev-parse", "--is-inside-work-tree"});
      repo.git({"show", "HEAD:big.txt"});
      repo.git({"diff", "--no-color", "-U0", "HEAD", "--", "big.txt"});
      repo.git({"rev-parse", "--short", "HEAD"});
    }
  };
  const auto times = bench::interleave(bench::pairs_from_env(15), payload, raw_runs);
  bench::report("backup_diff_payload of a 6000-line pair", "backup_diff_payload", "its git runs (posix_spawn)",
                times, 1.20, kCallsPerSample);
  return 0;
}
