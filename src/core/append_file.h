#pragma once
// Appending to a file that other processes may append to at the same time: the logs.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace core {

/// A file opened for appending only: the system puts every write at the end, so lines of
/// concurrent writers never overwrite each other. It is opened without waiting (a FIFO never
/// holds the open) and kept open only when the path, a link followed, names a regular file: a
/// FIFO, a device or a folder there leaves it closed. The file is created when missing (its
/// folder is not) and stays shared for reading, writing and deleting. Closed when destroyed.
class AppendOnlyFile {
 public:
  /// Opens the file; is_open() tells whether that worked.
  explicit AppendOnlyFile(const std::filesystem::path& file);
  ~AppendOnlyFile();
  AppendOnlyFile(const AppendOnlyFile&) = delete;
  AppendOnlyFile& operator=(const AppendOnlyFile&) = delete;

  bool is_open() const { return handle_ != -1; }

  /// Appends the bytes whole or not at all, in one write: after a short write (a full disk)
  /// the file is cut back to where the bytes began, which also takes away what another writer
  /// appended in that moment. False when the bytes were not written.
  bool append(std::string_view bytes);

  /// The system's handle of the open file (a file descriptor, or a Windows HANDLE), for a
  /// child's output; it stays this object's.
  std::intptr_t handle() const { return handle_; }

  /// Why the file is not open: the system's error number (errno, or a Windows error code), or 0
  /// when the path holds something other than a regular file.
  int open_error() const { return open_error_; }

 private:
  std::intptr_t handle_ = -1;  // a file descriptor, or a Windows HANDLE
  int open_error_ = 0;
};

/// Opens, appends the bytes and closes; false when the file cannot be opened or written.
bool append_to_file(const std::filesystem::path& file, std::string_view bytes);

}  // namespace core
