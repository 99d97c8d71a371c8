#include <windows.h>

#include "platform/file_read_steps.h"
#include "platform/process.h"

namespace platform {
namespace {

// Closes the handle however the read ends.
struct ReadHandle {
  HANDLE handle;
  ~ReadHandle() {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};

core::Failure last_read_error() { return core::fail(system_error_text(static_cast<int>(::GetLastError()))); }

}  // namespace

core::Result<FileStart> read_file_start(const std::filesystem::path& file, std::size_t limit, OverLimit over) {
  // A folder does not open without backup semantics: it fails here with the system's text.
  const ReadHandle in{::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (in.handle == INVALID_HANDLE_VALUE) return last_read_error();
  // The type is checked before the read: a pipe or a character device is no file of ours.
  if (::GetFileType(in.handle) != FILE_TYPE_DISK) return core::fail(std::string(kNotARegularFile));
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(in.handle, &size)) return last_read_error();
  return read_regular_file_start(static_cast<std::uintmax_t>(size.QuadPart), limit, over,
                                 [&in](char* into, std::size_t room) -> core::Result<std::size_t> {
                                   DWORD n = 0;
                                   const DWORD asked = room > 0x40000000 ? 0x40000000 : static_cast<DWORD>(room);
                                   if (!::ReadFile(in.handle, into, asked, &n, nullptr)) return last_read_error();
                                   return static_cast<std::size_t>(n);
                                 });
}

}  // namespace platform
