#pragma once
// Process-wide pending data for the auxiliary windows' pages: what an opening command leaves
// behind until the page takes it. Each slot is an optional value behind its own mutex; a holder
// that ends by an exception while holding the lock poisons it for good.

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/result.h"

namespace shell {

/// The taking commands' Error text for a poisoned slot.
inline constexpr char kPoisonedLockText[] = "poisoned lock: another task failed inside";

/// One optional value behind a mutex that poisons when a holder throws.
template <class T>
class PendingSlot {
 public:
  /// Runs `work` with the content while holding the lock. An exception leaving `work` poisons
  /// the slot and is passed on. Fails with kPoisonedLockText when the slot is poisoned.
  template <class Work>
  core::Status with_lock(Work&& work) {
    std::lock_guard lock(mutex_);
    if (poisoned_) return core::fail(kPoisonedLockText);
    try {
      work(content_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
    return core::ok_status();
  }

  /// Replaces the content; on a poisoned slot the write is skipped and false returned.
  bool replace(T value) {
    return with_lock([&](std::optional<T>& content) { content = std::move(value); }).ok();
  }

  /// The content, leaving the slot empty; fails with kPoisonedLockText when poisoned.
  core::Result<std::optional<T>> take() {
    std::optional<T> taken;
    auto status = with_lock([&](std::optional<T>& content) { taken = std::exchange(content, std::nullopt); });
    if (!status.ok()) return status.failure();
    return taken;
  }

  /// A copy of the content, leaving it in place; a poisoned slot reads as empty.
  std::optional<T> peek() {
    std::optional<T> copy;
    (void)with_lock([&](std::optional<T>& content) { copy = content; });
    return copy;
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  std::optional<T> content_;
};

/// A result for the result window.
struct ToastPayload {
  std::string title;
  std::string body;
};

/// A pair of file versions for the comparison window; `to` may be "WORKTREE".
struct DiffRequest {
  std::string path;
  std::string file;
  std::string from;
  std::string to;
  std::optional<std::string> old_file;  ///< a rename's old path, read at `from`
};

/// The four slots; empty at start, never saved.
struct PendingSlots {
  PendingSlot<ToastPayload> toast_slot;
  PendingSlot<DiffRequest> diff_slot;
  PendingSlot<std::string> backup_path_slot;
  PendingSlot<std::string> backup_view_slot;
};

/// The one set of slots of this process, shared by the application's window commands.
PendingSlots& process_pending_slots();

}  // namespace shell
