#include "platform/opener.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/text.h"
#include "platform/live_children.h"
#include "platform/process.h"

namespace platform {
namespace {

// An opener that fails (no handler for the target's type, no desktop to ask) does so at once;
// one still running after this while has handed the target on, or runs the browser itself.
constexpr std::chrono::seconds kOpenerWatch{3};
// A failed opener's last words may still be in its error output when its end is seen.
constexpr std::chrono::milliseconds kLastWordsWait{500};
// The most of the opener's error output that its failure text keeps.
constexpr std::size_t kKeptErrorBytes = 4096;

// What the two watching threads see of one opener.
struct OpenerWatch {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<CompletedProcess> ended;
  bool output_ended = false;
  std::string error_output;
};

std::string failure_text(const CompletedProcess& ended, const std::string& error_output) {
  const std::string words(core::trim(core::lossy_utf8(error_output)));
  if (!words.empty()) return words;
  if (ended.signal != 0) return "xdg-open 被信号 " + std::to_string(ended.signal) + " 结束";
  return "xdg-open 以退出码 " + std::to_string(ended.exit_code) + " 结束";
}

// xdg-open is started with the target as its one argument (never through a shell) and watched
// for a short while. It is handed off, not ended with the program: a thread of its own reaps it,
// and another reads its error output to the end, whoever holds it (a browser it started may, for
// hours), so that no write of theirs finds the output closed.
core::Status open_with_desktop(const std::string& target) {
  ProcessSpec spec;
  spec.program = "xdg-open";
  spec.args = {target};
  spec.stdin_mode = InputMode::Empty;
  spec.stdout_mode = OutputMode::Discard;
  spec.stderr_mode = OutputMode::Pipe;
  auto started = spawn_unlisted_process(spec);
  if (!started.ok()) return started.failure();
  std::shared_ptr<ChildProcess> opener(std::move(started.value()));
  auto watch = std::make_shared<OpenerWatch>();
  std::thread([opener, watch] {
    while (auto line = opener->read_stderr_line()) {
      if (!line->ok()) continue;
      std::lock_guard lock(watch->mutex);
      if (watch->error_output.size() < kKeptErrorBytes) watch->error_output += line->value() + "\n";
    }
    std::lock_guard lock(watch->mutex);
    watch->output_ended = true;
    watch->changed.notify_all();
  }).detach();
  std::thread([opener, watch] {
    const CompletedProcess ended = opener->wait();
    std::lock_guard lock(watch->mutex);
    watch->ended = ended;
    watch->changed.notify_all();
  }).detach();

  std::unique_lock lock(watch->mutex);
  if (!watch->changed.wait_for(lock, kOpenerWatch, [&watch] { return watch->ended.has_value(); })) {
    return core::ok_status();
  }
  if (watch->ended->success()) return core::ok_status();
  watch->changed.wait_for(lock, kLastWordsWait, [&watch] { return watch->output_ended; });
  return core::fail(failure_text(*watch->ended, watch->error_output.substr(0, kKeptErrorBytes)));
}

}  // namespace

core::Status open_folder(const std::string& path) {
  // A folder named like an option ("-x") must reach the opener as a folder.
  return open_with_desktop(path.starts_with('-') ? "./" + path : path);
}

core::Status open_url(const std::string& url) { return open_with_desktop(url); }

core::Status open_link(const std::string& link) { return open_with_desktop(link); }

}  // namespace platform
