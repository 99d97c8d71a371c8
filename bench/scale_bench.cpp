// The program's own cost at scale: each large command through the dispatcher against its git runs
// from a plain shell script (scale_bench.sh), the two sides interleaved in one run, and the
// command's peak memory beside the size of its reply or its input (for the 200 MB line also its
// peak resident size through the command driver, its git runs included).
//
//   scale_bench            BENCH_PAIRS (default 7); SCALE_BENCH_ONLY: a comma list of
//                          untracked, modified, lines, farline, filter, binary, image, longline,
//                          restore
//                          (all by default)
//
// Inputs, made in a temporary folder: 100,000 untracked files; 100,000 modified files; a file of
// a million lines with every thousandth line changed in the work tree; a 200,000-line file changed
// at line 190,000 in the work tree, and one under a clean filter that drops its secret lines; a
// 50 MB binary changed in the work tree; a 12 MiB image in two revisions; a 200 MB file of one
// line changed in the work tree; workspaces of 20,000 tracked files with 2,000 changed and 2,000
// added since their backup point (plain, with 2,000 more of the tracked files edited; under
// core.ignoreStat; and so with 2,000 tracked links), each restored to that point from a fresh copy.

#include <malloc.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <new>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "app/command_table.h"
#include "core/json.h"
#include "paired_timing.h"
#include "shell/dispatcher.h"

// The bytes held by the program's own allocations, now and at their peak since the last reset:
// every operator new and delete of the process passes through here. (The kernel's peak mark of
// resident memory is not kept on every machine, and a freed heap stays resident.)
namespace {
std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void* counted_new(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (!block) throw std::bad_alloc();
  const std::size_t now = live_bytes += malloc_usable_size(block);
  std::size_t peak = peak_bytes.load(std::memory_order_relaxed);
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return block;
}

void counted_delete(void* block) {
  if (!block) return;
  live_bytes -= malloc_usable_size(block);
  std::free(block);
}
}  // namespace

void* operator new(std::size_t size) { return counted_new(size); }
void* operator new[](std::size_t size) { return counted_new(size); }
void operator delete(void* block) noexcept { counted_delete(block); }
void operator delete[](void* block) noexcept { counted_delete(block); }
void operator delete(void* block, std::size_t) noexcept { counted_delete(block); }
void operator delete[](void* block, std::size_t) noexcept { counted_delete(block); }

namespace {
namespace fs = std::filesystem;

// Setup steps take long on a loaded machine; each says how long it took.
struct SetupTimer {
  const char* what;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  ~SetupTimer() {
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "  (made the input for %s in %.1f s)\n", what, s);
  }
};

constexpr int kManyFiles = 100000;
constexpr int kFilesPerFolder = 1000;
constexpr int kMillion = 1000000;
constexpr std::size_t kBinaryBytes = 50u * 1000 * 1000;
constexpr std::size_t kImageBytes = 12u * 1024 * 1024;
constexpr std::size_t kLongLineBytes = 200u * 1000 * 1000;

using bench::git;
using bench::write;

fs::path new_repo(const fs::path& folder) {
  fs::create_directories(folder);
  git(folder, {"init", "-q", "-b", "main"});
  return folder;
}

void commit_all(const fs::path& folder, const std::string& message) {
  git(folder, {"add", "-A"});
  git(folder, {"commit", "-q", "-m", message});
}

// Bytes that do not compress (a linear congruential sequence), so git stores them at full size.
std::string noise(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    seed = seed * 1664525u + 1013904223u;
    bytes[i] = static_cast<char>(seed >> 24);
  }
  return bytes;
}

// A hundred folders of a thousand files each; every folder holds a tracked file, so git lists
// the untracked files one by one rather than their folder.
void make_many_files(const fs::path& repo, const std::string& content) {
  for (int i = 0; i < kManyFiles; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "d%03d/file-%06d.txt", i / kFilesPerFolder, i);
    if (i % kFilesPerFolder == 0) fs::create_directories((repo / name).parent_path());
    write(repo / name, content + std::to_string(i) + "\n");
  }
}

std::string million_lines(int changed_every) {
  std::string text;
  text.reserve(14 * kMillion);
  for (int i = 1; i <= kMillion; ++i) {
    text += (changed_every > 0 && i % changed_every == 0) ? "changed " : "line ";
    text += std::to_string(i);
    text += '\n';
  }
  return text;
}

// One line of JSON text of `size` bytes, as a minified bundle or data file is: records whose
// first one holds `first`.
std::string one_long_line(std::size_t size, const std::string& first) {
  std::string text = "[{\"id\":0,\"name\":\"" + first + "\"}";
  for (std::size_t i = 1; text.size() < size - 1; ++i) text += ",{\"id\":" + std::to_string(i) + ",\"name\":\"item\"}";
  text.resize(size - 1);
  return text + "]";
}

struct Case {
  std::string name;
  std::string command;
  core::Json args;
  std::vector<std::string> script;  // after "sh scale_bench.sh"
  double goal;
  std::size_t input_bytes;  // the file or image the memory is judged against; 0: the reply
  double memory_goal;       // times the input (or the reply); 0: none
  std::function<void()> prepare = {};  // before every call of either side, untimed
  bool script_peak = false;            // print the yardstick's peak resident size too, and the
                                       // command's through the driver, its git runs included
  std::function<void()> check = {};    // after every call of either side, untimed: the end state
};

// This process's resident size now, in kB (VmRSS of /proc/self/status); 0 where it is not kept.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// The peak resident size of the driver's run of the command and of the git runs it waited for,
// its time and its reply's size. The driver starts in this process's memory and keeps its peak
// mark: the heap's free memory is handed back and the mark set back to this process's present
// size first, which is printed beside it.
void print_driver_peak(const Case& c) {
#ifdef SCALE_BENCH_DRIVER
  if (c.prepare) c.prepare();
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  const long own_kib = resident_kib();
  long peak_kib = 0;
  std::string out;
  const auto start = std::chrono::steady_clock::now();
  bench::spawn_plain({SCALE_BENCH_DRIVER, c.command, core::to_json_text(c.args)}, "", {}, &out, &peak_kib);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("  through the driver, its git runs included: peak resident %.1f MB (this benchmark's %.1f MB at the "
              "start counted in), %.0f ms, output %.1f MB\n",
              peak_kib * 1024 / 1e6, own_kib * 1024 / 1e6, ms, out.size() / 1e6);
#else
  (void)c;
#endif
}

void run_case(shell::Dispatcher& dispatcher, const Case& c, const std::string& script, int pairs) {
  std::size_t reply_size = 0;
  auto through_command = [&] {
    const auto reply = shell::dispatch_and_wait(dispatcher, c.command, c.args, {});
    if (!reply || reply->kind != shell::CommandReply::Kind::Text) {
      std::fprintf(stderr, "%s failed: %s\n", c.command.c_str(), reply ? reply->text.c_str() : "no reply");
      std::exit(1);
    }
    reply_size = reply->text.size();
  };
  std::vector<std::string> argv = {"sh", script};
  argv.insert(argv.end(), c.script.begin(), c.script.end());
  // A yardstick that stops half-way would make the command look slow.
  auto plain_script = [&] {
    std::string out;
    if (const int status = bench::spawn_plain(argv, "", {}, &out); status != 0) {
      std::fprintf(stderr, "scale_bench.sh %s failed (%d): %s\n", c.script.front().c_str(), status, out.c_str());
      std::exit(1);
    }
  };

  const auto times = bench::interleave(pairs, through_command, plain_script, c.prepare, c.check);
  bench::report(c.name, c.command + " (dispatcher)", "its git runs from sh", times, c.goal);
  // The yardstick's peak: the largest resident size of the shell and the git runs it waited for.
  // A child starts in this process's memory and keeps its peak mark, so the mark is set back to
  // this process's present size first (where the system allows it).
  long script_peak_kib = 0;
  if (c.script_peak) {
    std::ofstream("/proc/self/clear_refs") << "5";
    if (c.prepare) c.prepare();
    bench::spawn_plain(argv, "", {}, nullptr, &script_peak_kib);
  }

  // One more call alone for the peak of the bytes it allocated beyond those held before it.
  if (c.prepare) c.prepare();
  const std::size_t before = live_bytes.load();
  peak_bytes = before;
  through_command();
  const std::size_t grown = peak_bytes.load() - before;
  std::printf("  peak memory +%.1f MB, reply %.1f MB", grown / 1e6, reply_size / 1e6);
  if (c.input_bytes) std::printf(", input %.1f MB", c.input_bytes / 1e6);
  const double times_base = static_cast<double>(grown) / static_cast<double>(c.input_bytes ? c.input_bytes : reply_size);
  std::printf(": %.2f times the %s", times_base, c.input_bytes ? "input" : "reply");
  if (c.memory_goal > 0) std::printf(" (goal <= %.0f)", c.memory_goal);
  std::printf("\n");
  if (c.script_peak) {
    std::printf("  its git runs from sh: peak resident %.1f MB\n", script_peak_kib * 1024 / 1e6);
    print_driver_peak(c);
  }
  std::fflush(stdout);
}

bool wanted(const std::string& name) {
  const char* only = std::getenv("SCALE_BENCH_ONLY");
  if (!only || !*only) return true;
  return ("," + std::string(only) + ",").find("," + name + ",") != std::string::npos;
}

}  // namespace

int main() {
  const fs::path root = bench::private_home("pellmar-scale-bench");
  if (root.empty()) return 1;
  for (const char* who : {"AUTHOR", "COMMITTER"}) {
    setenv(("GIT_" + std::string(who) + "_NAME").c_str(), "Bench", 1);
    setenv(("GIT_" + std::string(who) + "_EMAIL").c_str(), "bench@example.invalid", 1);
  }
  const int pairs = bench::pairs_from_env(7);
  const std::string script = SCALE_BENCH_SCRIPT;
  std::vector<Case> cases;

  if (wanted("untracked")) {
    const SetupTimer timer{"untracked"};
    const fs::path repo = new_repo(root / "untracked");
    for (int d = 0; d < kManyFiles / kFilesPerFolder; ++d) {
      char name[16];
      std::snprintf(name, sizeof name, "d%03d", d);
      fs::create_directories(repo / name);
      write(repo / name / "tracked.txt", "t\n");
    }
    commit_all(repo, "folders");
    make_many_files(repo, "new ");
    cases.push_back({"backup_pending, 100,000 untracked files", "backup_pending", {{"path", repo.string()}},
                     {"pending", repo.string()}, 1.25, 0, 3});
  }
  if (wanted("modified")) {
    const SetupTimer timer{"modified"};
    const fs::path repo = new_repo(root / "modified");
    make_many_files(repo, "old ");
    commit_all(repo, "files");
    make_many_files(repo, "changed ");
    cases.push_back({"backup_pending, 100,000 modified files", "backup_pending", {{"path", repo.string()}},
                     {"pending", repo.string()}, 1.25, 0, 3});
  }
  if (wanted("lines")) {
    const SetupTimer timer{"lines"};
    const fs::path repo = new_repo(root / "lines");
    write(repo / "big.txt", million_lines(0));
    commit_all(repo, "lines");
    const std::string changed = million_lines(1000);
    write(repo / "big.txt", changed);
    const core::Json args = {{"path", repo.string()}, {"file", "big.txt"}, {"from", "HEAD"}, {"to", "WORKTREE"}};
    for (const char* command : {"backup_file_pair_diff", "backup_diff_payload"}) {
      cases.push_back({std::string(command) + ", a million-line file against the work tree", command, args,
                       {"pair", repo.string(), "big.txt"}, 1.25, changed.size(), 2});
    }
  }
  // A 200,000-line file whose line 190,000 becomes `changed` in the work tree: the pair view and
  // the file diff against git's own diff of it.
  const auto far_line_cases = [&cases](const fs::path& repo, const std::string& file, const std::string& changed,
                                       const std::string& label) {
    std::string text;
    for (int i = 1; i <= 200000; ++i) text += "item " + std::to_string(i) + "\n";
    write(repo / file, text);
    commit_all(repo, "log");
    const std::string line = "item 190000\n";
    text.replace(text.find(line), line.size(), changed);
    write(repo / file, text);
    for (const char* command : {"backup_file_pair_diff", "backup_file_diff"}) {
      core::Json args = {{"path", repo.string()}, {"file", file}};
      if (std::string(command) != "backup_file_diff") args.update({{"from", "HEAD"}, {"to", "WORKTREE"}});
      cases.push_back({std::string(command) + ", a 200,000-line file " + label, command, args,
                       {"diff", repo.string(), file}, 1.25, 0, 2});
    }
  };
  if (wanted("farline")) {
    const SetupTimer timer{"farline"};
    far_line_cases(new_repo(root / "farline"), "log.txt", "ITEM 190000\n", "changed at line 190,000 in the work tree");
  }
  if (wanted("filter")) {
    // A clean filter that drops the secret lines (as nbstripout drops outputs): git compares,
    // and the views show, the cleaned text; the work-tree file holds a secret line more.
    const SetupTimer timer{"filter"};
    const fs::path repo = new_repo(root / "filter");
    git(repo, {"config", "filter.strip.clean", "sed '/^SECRET/d'"});
    write(repo / ".gitattributes", "*.env filter=strip\n");
    far_line_cases(repo, "log.env", "ITEM 190000\nSECRET=1\n", "under a clean filter changed at line 190,000");
  }
  if (wanted("binary")) {
    const SetupTimer timer{"binary"};
    const fs::path repo = new_repo(root / "binary");
    write(repo / "blob.bin", noise(kBinaryBytes, 1));
    commit_all(repo, "blob");
    write(repo / "blob.bin", noise(kBinaryBytes, 2));
    cases.push_back({"backup_file_pair_diff, a 50 MB binary against the work tree", "backup_file_pair_diff",
                     {{"path", repo.string()}, {"file", "blob.bin"}, {"from", "HEAD"}, {"to", "WORKTREE"}},
                     {"binary", repo.string(), "blob.bin"}, 1.5, kBinaryBytes, 0});
  }
  if (wanted("image")) {
    const SetupTimer timer{"image"};
    const fs::path repo = new_repo(root / "image");
    write(repo / "pic.png", noise(kImageBytes, 3));
    commit_all(repo, "first");
    const std::string first = git(repo, {"rev-parse", "HEAD"});
    write(repo / "pic.png", noise(kImageBytes, 4));
    commit_all(repo, "second");
    const std::string second = git(repo, {"rev-parse", "HEAD"});
    cases.push_back({"backup_diff_payload, a 12 MiB image in two revisions", "backup_diff_payload",
                     {{"path", repo.string()}, {"file", "pic.png"}, {"from", first}, {"to", second}},
                     {"image", repo.string(), "pic.png", first, second}, 2.0, 2 * kImageBytes, 0});
  }
  if (wanted("longline")) {
    const SetupTimer timer{"longline"};
    const fs::path repo = new_repo(root / "longline");
    write(repo / "data.json", one_long_line(kLongLineBytes, "first"));
    commit_all(repo, "one line");
    write(repo / "data.json", one_long_line(kLongLineBytes, "FIRST"));
    for (const char* command : {"backup_file_pair_diff", "backup_diff_payload", "backup_file_diff"}) {
      core::Json args = {{"path", repo.string()}, {"file", "data.json"}};
      if (std::string(command) != "backup_file_diff") args.update({{"from", "HEAD"}, {"to", "WORKTREE"}});
      cases.push_back({std::string(command) + ", a 200 MB file of one line against the work tree", command, args,
                       {"diff", repo.string(), "data.json"}, 1.5, 0, 4, {}, true});
    }
  }

  if (wanted("restore")) {
    // Workspaces of 20,000 tracked files whose head changed 2,000 of them since the point, with
    // 2,000 files added since (untracked): plain, with 2,000 more of the tracked files edited and
    // pending; under core.ignoreStat, where git trusts every entry and the restore looks at each
    // file itself; and so with 2,000 of the tracked files links. Each call of either side
    // restores a fresh copy of the workspace to the point: the copy, with git's stat data
    // refreshed as a user's repository holds it, is made before the call and its end state
    // checked after it, both untimed.
    constexpr int kRestoreFiles = 20000;
    constexpr int kAddedFiles = 2000;
    constexpr int kChangedFiles = 2000;
    const auto name = [](const char* kind, int i) {
      char text[40];
      std::snprintf(text, sizeof text, "%s%03d/file-%05d.txt", kind, i / 100, i);
      return std::string(text);
    };
    for (const auto& [label, ignore_stat, links] :
         {std::tuple{"plain", false, 0}, std::tuple{"core.ignoreStat", true, 0},
          std::tuple{"core.ignoreStat, 2,000 of them links", true, 2000}}) {
      const SetupTimer timer{"restore"};
      const std::string tag = std::to_string(ignore_stat) + std::to_string(links);
      const fs::path model = new_repo(root / ("restore-model-" + tag));
      const fs::path work = root / ("restore-" + tag);
      for (int i = 0; i < kRestoreFiles; ++i) {
        if (i % 100 == 0) fs::create_directories((model / name("tracked", i)).parent_path());
        if (i >= kRestoreFiles - links) fs::create_symlink("file-" + std::to_string(i) + ".target", model / name("tracked", i));
        else write(model / name("tracked", i), "backed up " + std::to_string(i) + "\n");
      }
      commit_all(model, "point");
      const std::string point = git(model, {"rev-parse", "HEAD"});
      for (int i = 0; i < kChangedFiles; ++i) write(model / name("tracked", i), "since the point " + std::to_string(i) + "\n");
      commit_all(model, "head");
      if (ignore_stat) {
        // From here on git trusts every entry it writes, and marks those it has as it does then.
        git(model, {"config", "core.ignoreStat", "true"});
        git(model, {"update-index", "--really-refresh"});
      }
      for (int i = 0; i < kAddedFiles; ++i) {
        if (i % 100 == 0) fs::create_directories((model / name("added", i)).parent_path());
        write(model / name("added", i), "added " + std::to_string(i) + "\n");
      }
      // Under core.ignoreStat git would not see such edits: there the added files are the work
      // pending.
      if (!ignore_stat) {
        for (int i = kChangedFiles; i < 2 * kChangedFiles; ++i) write(model / name("tracked", i), "pending " + std::to_string(i) + "\n");
      }
      git(model, {"repack", "-a", "-d", "-q"});
      git(model, {"prune-packed"});
      const auto fresh_copy = [model, work, ignore_stat] {
        std::error_code ignored;
        fs::remove_all(work, ignored);
        if (bench::spawn_plain({"cp", "-a", model.string(), work.string()}, "") != 0) {
          std::fprintf(stderr, "could not copy %s\n", model.c_str());
          std::exit(1);
        }
        // Answers 1 while files differ from the index.
        if (!ignore_stat) bench::spawn_plain({"git", "update-index", "-q", "--refresh"}, work.string());
      };
      // Both sides must leave the same: the branch and the index at the point, its files in the work
      // tree, the added files where they stood, git's lock let go.
      const auto at_the_point = [work, point, name, ignore_stat] {
        const auto file = [&](const std::string& path) {
          std::ifstream in(work / path, std::ios::binary);
          return std::string(std::istreambuf_iterator<char>(in), {});
        };
        const bool ok = git(work, {"rev-parse", "HEAD"}) == point &&
                        bench::spawn_plain({"git", "diff-index", "--cached", "--quiet", point, "--"}, work.string()) == 0 &&
                        (ignore_stat || bench::spawn_plain({"git", "diff-files", "--quiet"}, work.string()) == 0) &&
                        file(name("tracked", 0)) == "backed up 0\n" &&
                        file(name("tracked", kChangedFiles)) == "backed up " + std::to_string(kChangedFiles) + "\n" &&
                        file(name("added", kAddedFiles - 1)) == "added " + std::to_string(kAddedFiles - 1) + "\n" &&
                        !fs::exists(work / ".git" / "index.lock");
        if (!ok) {
          std::fprintf(stderr, "the restore of %s did not end at the point\n", work.c_str());
          std::exit(1);
        }
      };
      cases.push_back({std::string("backup_restore, 20,000 files (") + label +
                           "), 2,000 changed and 2,000 added since the point, a fresh copy each time",
                       "backup_restore", {{"path", work.string()}, {"hash", point}},
                       {"restore", work.string(), point}, 1.25, 0, 0, fresh_copy, false, at_the_point});
    }
  }

  shell::Dispatcher dispatcher(app::build_command_table());
  for (const auto& c : cases) run_case(dispatcher, c, script, pairs);
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
