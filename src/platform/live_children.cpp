#include "platform/live_children.h"

#include <mutex>
#include <utility>
#include <vector>

namespace platform {
namespace {

struct LiveChildren {
  std::mutex mutex;
  std::vector<std::pair<ChildProcess*, ChildLifetime>> children;
};

// Never destroyed: a child may still be listed or ended while the process exits.
LiveChildren& live_children() {
  static auto* children = new LiveChildren;
  return *children;
}

// Each child's group (its job on Windows) goes, or the child alone when it leads none. A handle
// ends its child only while it has not been reaped, so no other process is ever reached. The
// list's lock is held throughout: a handle waits in its destructor until the end is done.
void end_listed(bool completed_too) {
  LiveChildren& live = live_children();
  std::lock_guard lock(live.mutex);
  for (const auto& [child, lifetime] : live.children) {
    if (lifetime == ChildLifetime::Spawned || completed_too) (void)child->kill_group();
  }
}

// A spawned child's handle, listed for as long as it lives; every call goes to the child's own.
class ListedChild final : public ChildProcess {
 public:
  explicit ListedChild(std::unique_ptr<ChildProcess> child)
      : child_(std::move(child)), entry_(*child_, ChildLifetime::Spawned) {}
  std::int64_t pid() const override { return child_->pid(); }
  bool write_stdin(const std::string& text) override { return child_->write_stdin(text); }
  void close_stdin() override { child_->close_stdin(); }
  std::string read_all_stdout() override { return child_->read_all_stdout(); }
  std::string read_all_stderr() override { return child_->read_all_stderr(); }
  std::optional<core::Result<std::string>> read_stdout_line() override { return child_->read_stdout_line(); }
  std::optional<core::Result<std::string>> read_stderr_line() override { return child_->read_stderr_line(); }
  void close_stdout() override { child_->close_stdout(); }
  core::Status kill() override { return child_->kill(); }
  core::Status kill_group() override { return child_->kill_group(); }
  CompletedProcess wait() override { return child_->wait(); }
  std::optional<CompletedProcess> try_wait() override { return child_->try_wait(); }

 private:
  std::unique_ptr<ChildProcess> child_;
  LiveChildEntry entry_;  // after the child: it leaves the list first
};

}  // namespace

std::unique_ptr<ChildProcess> listed_child(std::unique_ptr<ChildProcess> child) {
  return std::make_unique<ListedChild>(std::move(child));
}

core::Result<std::unique_ptr<ChildProcess>> spawn_process(const ProcessSpec& spec) {
  auto child = spawn_unlisted_process(spec);
  if (!child.ok()) return child.failure();
  return listed_child(std::move(child.value()));
}

LiveChildEntry::LiveChildEntry(ChildProcess& child, ChildLifetime lifetime) : child_(child) {
  LiveChildren& live = live_children();
  std::lock_guard lock(live.mutex);
  live.children.emplace_back(&child, lifetime);
}

LiveChildEntry::~LiveChildEntry() {
  LiveChildren& live = live_children();
  std::lock_guard lock(live.mutex);
  std::erase_if(live.children, [this](const auto& entry) { return entry.first == &child_; });
}

void end_spawned_children() { end_listed(false); }

void end_all_children() { end_listed(true); }

}  // namespace platform
