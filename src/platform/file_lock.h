#pragma once
// An advisory lock of the operating system on a file: one holder at a time across threads and
// processes, and let go by the system when the holding process ends, however it ends.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "core/result.h"

namespace platform {

/// Holds the lock on one file; the destructor lets it go.
class FileLock {
 public:
  /// Waits until the lock on `file` (created when missing) is this holder's; the system's error
  /// text when the file cannot be opened or locked. Children started later do not inherit it.
  static core::Result<std::unique_ptr<FileLock>> acquire(const std::filesystem::path& file);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

}  // namespace platform
