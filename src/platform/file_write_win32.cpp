#include <windows.h>

#include <random>
#include <string>

#include "platform/file_write.h"
#include "platform/process.h"

namespace platform {
namespace {

core::Status write_with_disposition(const std::filesystem::path& file, std::string_view bytes,
                                    DWORD disposition) {
  const HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return core::fail(system_error_text(static_cast<int>(::GetLastError())));
  DWORD error = ERROR_SUCCESS;
  while (!bytes.empty()) {
    DWORD done = 0;
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    if (!::WriteFile(handle, bytes.data(), chunk, &done, nullptr) || done == 0) {
      error = ::GetLastError();
      break;
    }
    bytes.remove_prefix(done);
  }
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

// Windows has no mode bits: the new file takes the access list of its folder (the user's profile
// for the agent server's home). It is still written beside the target and moved over it whole.
core::Status replace_private_file(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::path temporary = file;
  temporary += L".tmp-" + std::to_wstring(std::random_device{}());
  if (auto written = write_with_disposition(temporary, bytes, CREATE_NEW); !written.ok()) {
    ::DeleteFileW(temporary.c_str());
    return written;
  }
  if (!::MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const DWORD error = ::GetLastError();
    ::DeleteFileW(temporary.c_str());
    return core::fail(system_error_text(static_cast<int>(error)));
  }
  return core::ok_status();
}

}  // namespace platform
