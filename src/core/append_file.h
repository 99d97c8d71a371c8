#pragma once
// Appending to a file that other processes may append to at the same time.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace core {

/// A file opened for appending only: the system puts every write at the end, so lines of
/// concurrent writers never overwrite each other. The file is created when missing and stays
/// shared for reading, writing and deleting. Closed when destroyed.
class AppendOnlyFile {
 public:
  /// Opens the file; is_open() tells whether that worked.
  explicit AppendOnlyFile(const std::filesystem::path& file);
  ~AppendOnlyFile();
  AppendOnlyFile(const AppendOnlyFile&) = delete;
  AppendOnlyFile& operator=(const AppendOnlyFile&) = delete;

  bool is_open() const { return handle_ != -1; }

  /// Appends the bytes in one write where the system allows it; false when writing fails.
  bool append(std::string_view bytes);

 private:
  std::intptr_t handle_ = -1;  // a file descriptor, or a Windows HANDLE
};

/// Opens, appends the bytes and closes; false when the file cannot be opened or written.
bool append_to_file(const std::filesystem::path& file, std::string_view bytes);

}  // namespace core
