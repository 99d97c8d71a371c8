// Time of backup_diff_payload for a 6000-line file pair (last backup point against the work
// tree) next to the plain git runs that the comparison needs, started directly.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backup/diff_payload.h"
#include "platform/process.h"

namespace {
namespace fs = std::filesystem;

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
  std::string git(const std::vector<std::string>& args) const {
    platform::ProcessSpec spec;
    spec.program = "git";
    spec.args = {"-c", "core.quotepath=false"};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.working_dir = repo.string();
    spec.env_set = {{"GIT_OPTIONAL_LOCKS", "0"}, {"LC_ALL", "C"}};
    const auto run = platform::run_process(spec);
    if (!run.ok() || !run.value().success()) std::abort();
    return run.value().stdout_bytes;
  }
};

BenchRepo& bench_repo() {
  static BenchRepo repo;
  return repo;
}

void BM_DiffPayload(benchmark::State& state) {
  BenchRepo& repo = bench_repo();
  for (auto _ : state) {
    auto reply = backup::backup_diff_payload_blocking(repo.repo.string(), "big.txt", "HEAD",
                                                      "WORKTREE");
    if (!reply.ok()) std::abort();
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_DiffPayload)->Unit(benchmark::kMillisecond)->UseRealTime();

// The git runs of the same comparison: repository test, the old side, the zero-context diff
// and the short name of the old side.
void BM_RawGitRuns(benchmark::State& state) {
  BenchRepo& repo = bench_repo();
  for (auto _ : state) {
    benchmark::DoNotOptimize(repo.git({"rev-parse", "--is-inside-work-tree"}));
    benchmark::DoNotOptimize(repo.git({"show", "HEAD:big.txt"}));
    benchmark::DoNotOptimize(repo.git({"diff", "--no-color", "-U0", "HEAD", "--", "big.txt"}));
    benchmark::DoNotOptimize(repo.git({"rev-parse", "--short", "HEAD"}));
  }
}
BENCHMARK(BM_RawGitRuns)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
