#include <windows.h>

#include <string>

#include "platform/file_write.h"
#include "platform/file_write_steps.h"
#include "platform/process.h"

namespace platform {
namespace {

// Writes all of the bytes; the error code, ERROR_SUCCESS when all went well.
DWORD write_all(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD done = 0;
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    if (!::WriteFile(handle, bytes.data(), chunk, &done, nullptr) || done == 0) return ::GetLastError();
    bytes.remove_prefix(done);
  }
  return ERROR_SUCCESS;
}

core::Status write_with_disposition(const std::filesystem::path& file, std::string_view bytes,
                                    DWORD disposition) {
  const HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return core::fail(system_error_text(static_cast<int>(::GetLastError())));
  DWORD error = write_all(handle, bytes);
  if (!::CloseHandle(handle) && error == ERROR_SUCCESS) error = ::GetLastError();
  if (error != ERROR_SUCCESS) return core::fail(system_error_text(static_cast<int>(error)));
  return core::ok_status();
}

}  // namespace

// CREATE_NEW is the exclusive create; the C runtime's fopen ignores "x" here.
core::Status write_new_file(const std::filesystem::path& file, std::string_view bytes) {
  return write_with_disposition(file, bytes, CREATE_NEW);
}

core::Status replace_file(const std::filesystem::path& file, std::string_view bytes) {
  return write_with_disposition(file, bytes, CREATE_ALWAYS);
}

core::Status rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return core::fail(system_error_text(static_cast<int>(::GetLastError())));
  }
  return core::ok_status();
}

// Windows has no mode bits: the new file takes the access list of its folder (the user's profile
// for the agent server's home), whatever the access asked for. It is opened without sharing
// its deletion, so that no other writer removes it as a leftover while it is being written.
core::Status write_and_rename(const std::filesystem::path& temporary, const std::filesystem::path& target,
                              std::string_view bytes, FileAccess) {
  const HANDLE handle = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return core::fail(system_error_text(static_cast<int>(::GetLastError())));
  DWORD error = write_all(handle, bytes);
  // The bytes must be on disk before the name points at them, or a crash could leave the
  // target empty.
  if (error == ERROR_SUCCESS && !::FlushFileBuffers(handle)) error = ::GetLastError();
  if (!::CloseHandle(handle) && error == ERROR_SUCCESS) error = ::GetLastError();
  // Write-through: the move returns once it is on disk.
  if (error == ERROR_SUCCESS &&
      !::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = ::GetLastError();
  }
  if (error != ERROR_SUCCESS) {
    ::DeleteFileW(temporary.c_str());
    return core::fail(system_error_text(static_cast<int>(error)));
  }
  return core::ok_status();
}

// A file that a writer has open cannot be deleted (it shares no deletion); one that was
// killed holds nothing.
void remove_unused_temporary(const std::filesystem::path& temporary) { ::DeleteFileW(temporary.c_str()); }

}  // namespace platform
