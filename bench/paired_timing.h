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

/// One warm-up call of each side, then `pairs` pairs, A before B in each; `prepare`, when
/// given, runs before every call of either side, untimed (for a command that changes its input),
/// and `check` after it, untimed (to see that both sides did the same work).
inline Paired interleave(int pairs, const std::function<void()>& a, const std::function<void()>& b,
                         const std::function<void()>& prepare = {}, const std::function<void()>& check = {}) {
  const auto timed = [&](const std::function<void()>& side) {
    if (prepare) prepare();
    const double seconds = seconds_of(side);
    if (check) check();
    return seconds;
  };
  timed(a);
  timed(b);
  Paired times;
  for (int i = 0; i < pairs; ++i) {
    times.a.push_back(timed(a));
    times.b.push_back(timed(b));
  }
  return times;
}

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

/// Prints both medians (in ms, per unit of `per` calls), the ratio of the medians and the median
/// of the pairs' own ratios; returns the ratio of the medians.
inline double report(const std::string& what, const std::string& a_name, const std::string& b_name,
                     const Paired& times, double goal, int per = 1) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < times.a.size(); ++i) ratios.push_back(times.a[i] / times.b[i]);
  const double a = median(times.a) * 1000 / per, b = median(times.b) * 1000 / per;
  std::printf("%s, medians of %zu interleaved pairs%s:\n", what.c_str(), times.a.size(),
              per > 1 ? (", per run of " + std::to_string(per)).c_str() : "");
  std::printf("  %-34s %9.3f ms\n  %-34s %9.3f ms\n", a_name.c_str(), a, b_name.c_str(), b);
  std::printf("  ratio %.3f (median of the pairs' ratios %.3f; goal <= %.2f)\n", a / b, median(ratios),
              goal);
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

}  // namespace bench
