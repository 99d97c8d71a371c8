#include <windows.h>

#include "core/append_file.h"

namespace core {

// FILE_APPEND_DATA without FILE_WRITE_DATA: the system puts every write at the end of the file.
// The C runtime's append mode instead seeks to the end and then writes, so concurrent writers
// overwrite each other's lines in between.
//
// Wine's append is a seek and a write too, so each write also holds an exclusive lock on one
// byte far past any end of file while it lasts: appenders take turns for the moment of a write,
// and readers of the file are never blocked.
AppendOnlyFile::AppendOnlyFile(const std::filesystem::path& file)
    : handle_(reinterpret_cast<std::intptr_t>(
          ::CreateFileW(file.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr))) {}

AppendOnlyFile::~AppendOnlyFile() {
  if (is_open()) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool AppendOnlyFile::append(std::string_view bytes) {
  const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  OVERLAPPED turn{};
  turn.Offset = 0xFFFFFFFF;
  turn.OffsetHigh = 0x7FFFFFFF;
  const bool locked = ::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn) != 0;
  bool written = true;
  while (!bytes.empty()) {
    DWORD done = 0;
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    if (!::WriteFile(handle, bytes.data(), chunk, &done, nullptr) || done == 0) {
      written = false;
      break;
    }
    bytes.remove_prefix(done);
  }
  if (locked) ::UnlockFileEx(handle, 0, 1, 0, &turn);
  return written;
}

}  // namespace core
