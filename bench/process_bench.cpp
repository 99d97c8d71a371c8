// One `git --version` run through run_process against the same run started with posix_spawn
// as a minimal C program does it, in one run, the two sides interleaved. Measured twice: in this
// small process, and again after it has grown to the size of the desktop application (a large
// heap in many mappings and a few dozen threads), where copying the process for a child costs most.
//
//   process_bench            BENCH_PAIRS (default 15), BENCH_BALLAST_MIB (default 1024)

#include <sys/mman.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "paired_timing.h"
#include "platform/process.h"

namespace {

constexpr int kRunsPerSample = 20;

void through_run_process() {
  platform::ProcessSpec spec;
  spec.program = "git";
  spec.args = {"--version"};
  const auto done = platform::run_process(spec);
  if (!done.ok() || !done->success()) std::abort();
}

void through_posix_spawn() {
  std::string out;
  if (bench::spawn_plain({"git", "--version"}, "", {}, &out) != 0) std::abort();
}

void repeat(void (*run)()) {
  for (int i = 0; i < kRunsPerSample; ++i) run();
}

double compare(const std::string& setting, int pairs) {
  const auto times = bench::interleave(pairs, [] { repeat(through_run_process); },
                                       [] { repeat(through_posix_spawn); });
  return bench::report("git --version " + setting, "run_process", "posix_spawn (minimal C)", times,
                       1.05, kRunsPerSample);
}

// Grows the process: `mib` of touched memory in 4 MiB mappings and threads that sleep.
class Ballast {
 public:
  explicit Ballast(std::size_t mib) {
    constexpr std::size_t kChunk = 4 << 20;
    for (std::size_t done = 0; done < mib << 20; done += kChunk) {
      void* chunk = mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (chunk == MAP_FAILED) std::abort();
      for (std::size_t at = 0; at < kChunk; at += 4096) static_cast<char*>(chunk)[at] = 1;
      chunks_.push_back(chunk);
    }
    for (int i = 0; i < 40; ++i) {
      threads_.emplace_back([this] {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_; });
      });
    }
  }
  ~Ballast() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
    for (void* chunk : chunks_) munmap(chunk, 4 << 20);
  }

 private:
  std::vector<void*> chunks_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
};

}  // namespace

int main() {
  const int pairs = bench::pairs_from_env(15);
  const char* ballast_text = std::getenv("BENCH_BALLAST_MIB");
  const std::size_t ballast_mib = ballast_text ? std::strtoul(ballast_text, nullptr, 10) : 1024;
  compare("in a small process", pairs);
  if (ballast_mib > 0) {
    const Ballast ballast(ballast_mib);
    compare("in a process of " + std::to_string(ballast_mib) + " MiB and 40 more threads", pairs);
  }
  return 0;
}
