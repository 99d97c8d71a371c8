#pragma once
// What the benchmarks share: the two sides of a comparison run in turn (A B A B ...), their
// medians and the ratio printed, and a plain posix_spawn run as the yardstick of a child process.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

/// The number of pairs: BENCH_PAIRS when set to a number of at least 7, else `fallback`.
inline int pairs_from_env(int fallback) {
  const char* text = std::getenv("BENCH_PAIRS");
  const int value = text ? std::atoi(text) : 0;
  return value >= 7 ? value : fallback;
}

/// The wall-clock seconds of one call of `body`.
inline double seconds_of(const std::function<void()>& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// The times of both sides, pair by pair.
struct Paired {
  std::vector<double> a, b;
};

/// One warm-up call of each side, then `pairs` pairs, A before B in each, for sides that time
/// themselves: each returns the seconds of its own timed part and may do untimed work around it.
inline Paired interleave_timed(int pairs, const std::function<double()>& a, const std::function<double()>& b) {
  a();
  b();
  Paired times;
  for (int i = 0; i < pairs; ++i) {
    times.a.push_back(a());
    times.b.push_back(b());
  }
  return times;
}

/// One warm-up call of each side, then `pairs` pairs, A before B in each; `prepare`, when
/// given, runs before every call of either side, untimed (for a command that changes its input),
/// and `check` after it, untimed (to see that both sides did the same work).
inline Paired interleave(int pairs, const std::function<void()>& a, const std::function<void()>& b,
                         const std::function<void()>& prepare = {}, const std::function<void()>& check = {}) {
  const auto timed = [&](const std::function<void()>& side) {
    return [&prepare, &check, &side] {
      if (prepare) prepare();
      const double seconds = seconds_of(side);
      if (check) check();
      return seconds;
    };
  };
  return interleave_timed(pairs, timed(a), timed(b));
}

/// A new folder below the temporary one, made HOME, with KEL_HOME its "kel" and git's system
/// configuration not read, so that a benchmark neither reads nor changes the user's own; empty
/// when it cannot be made.
inline std::filesystem::path private_home(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  const std::filesystem::path root = pattern;
  setenv("HOME", root.c_str(), 1);
  setenv("KEL_HOME", (root / "kel").c_str(), 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  return root;
}

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

/// Prints both medians (in ms, per unit of `per` calls), the ratio of the medians and the median
/// of the pairs' own ratios, with the goal of the ratio when there is one (`goal` above 0); returns
/// the ratio of the medians.
inline double report(const std::string& what, const std::string& a_name, const std::string& b_name,
                     const Paired& times, double goal, int per = 1) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < times.a.size(); ++i) ratios.push_back(times.a[i] / times.b[i]);
  const double a = median(times.a) * 1000 / per, b = median(times.b) * 1000 / per;
  std::printf("%s, medians of %zu interleaved pairs%s:\n", what.c_str(), times.a.size(),
              per > 1 ? (", per run of " + std::to_string(per)).c_str() : "");
  std::printf("  %-34s %9.3f ms\n  %-34s %9.3f ms\n", a_name.c_str(), a, b_name.c_str(), b);
  if (goal > 0) {
    std::printf("  ratio %.3f (median of the pairs' ratios %.3f; goal <= %.2f)\n", a / b, median(ratios), goal);
  } else {
    std::printf("  ratio %.3f (median of the pairs' ratios %.3f)\n", a / b, median(ratios));
  }
  std::fflush(stdout);
  return a / b;
}

/// The yardstick of one child: posix_spawnp with its output read through one pipe, then
/// waitpid, as a minimal C program does it; `env` is added to this process's environment.
/// Returns the exit status (-1 when it cannot start) and keeps the output in `out`, and in
/// `peak_kib` the largest resident size of the child and the children it waited for.
inline int spawn_plain(const std::vector<std::string>& argv, const std::string& folder,
                       const std::vector<std::string>& env = {}, std::string* out = nullptr,
                       long* peak_kib = nullptr) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  for (char** entry = environ; *entry; ++entry) envp.push_back(*entry);
  envp.push_back(nullptr);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (failed) {
    close(fds[0]);
    return -1;
  }
  char buffer[65536];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
    if (out) out->append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  if (peak_kib) *peak_kib = usage.ru_maxrss;
  return status;
}

/// Writes `bytes` as the whole of `file`.
inline void write(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

/// Runs git in `folder`, which must succeed (else the benchmark ends); its output, trimmed at the end.
inline std::string git(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"git"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  if (spawn_plain(argv, folder.string(), {}, &out) != 0) {
    std::fprintf(stderr, "git %s failed in %s: %s\n", args.front().c_str(), folder.c_str(), out.c_str());
    std::exit(1);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace bench
