#include <windows.h>

#include "platform/file_read.h"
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

core::Result<std::string> read_whole_file(const std::filesystem::path& file) {
  // A folder does not open without backup semantics: it fails here with the system's text.
  const ReadHandle in{::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (in.handle == INVALID_HANDLE_VALUE) return last_read_error();
  // The type is checked before the read: a pipe or a character device is no file of ours.
  if (::GetFileType(in.handle) != FILE_TYPE_DISK) return core::fail(std::string(kNotARegularFile));
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(in.handle, &size)) return last_read_error();
  if (static_cast<unsigned long long>(size.QuadPart) > kWholeFileLimit) return core::fail(std::string(kFileTooLarge));
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  char chunk[65536];
  while (true) {
    DWORD n = 0;
    if (!::ReadFile(in.handle, chunk, sizeof chunk, &n, nullptr)) return last_read_error();
    if (n == 0) return bytes;
    // The file may grow while it is read.
    if (n > kWholeFileLimit - bytes.size()) return core::fail(std::string(kFileTooLarge));
    bytes.append(chunk, n);
  }
}

}  // namespace platform
