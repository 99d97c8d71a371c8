#include <windows.h>

#include "platform/file_lock.h"
#include "platform/process.h"

namespace platform {

core::Result<std::unique_ptr<FileLock>> FileLock::acquire(const std::filesystem::path& file) {
  // Not inheritable; a lock of LockFileEx belongs to its handle, so another handle of the same
  // file waits, in this process or another.
  const HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return core::fail(system_error_text(static_cast<int>(::GetLastError())));
  OVERLAPPED whole{};
  if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    return core::fail(system_error_text(static_cast<int>(error)));
  }
  return std::unique_ptr<FileLock>(new FileLock(reinterpret_cast<std::intptr_t>(handle)));
}

FileLock::~FileLock() {
  // Closing the handle lets the lock go.
  ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace platform
