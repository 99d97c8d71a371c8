#include <windows.h>

#include "core/append_file.h"

namespace core {

// FILE_APPEND_DATA without FILE_WRITE_DATA: the system puts every write at the end of the file.
// The C runtime's append mode instead seeks to the end and then writes, so concurrent writers
// overwrite each other's lines in between.
AppendOnlyFile::AppendOnlyFile(const std::filesystem::path& file) {
  const HANDLE handle = ::CreateFileW(file.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    open_error_ = static_cast<int>(::GetLastError());
    return;
  }
  // The type is checked before any append: a pipe or a character device is no log. A folder
  // does not open without backup semantics.
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    return;
  }
  handle_ = reinterpret_cast<std::intptr_t>(handle);
}

AppendOnlyFile::~AppendOnlyFile() {
  if (is_open()) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

namespace {

// Sets the end of the file back to `size`. The append-only handle may not move the end of the
// file; a second handle to the same file, opened from it, may.
void cut_back(HANDLE handle, LARGE_INTEGER size) {
  const HANDLE writer = ::ReOpenFile(handle, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  if (writer == INVALID_HANDLE_VALUE) return;
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile = size;
  (void)::SetFileInformationByHandle(writer, FileEndOfFileInfo, &end, sizeof end);
  ::CloseHandle(writer);
}

}  // namespace

// Wine's append is a seek and a write too, so each write also holds an exclusive lock on one
// byte far past any end of file while it lasts: appenders take turns for the moment of a write,
// and readers of the file are never blocked. Under the lock the file's size is where the bytes
// begin, for a write that is cut short.
bool AppendOnlyFile::append(std::string_view bytes) {
  if (!is_open() || bytes.size() > MAXDWORD) return false;
  const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  OVERLAPPED turn{};
  turn.Offset = 0xFFFFFFFF;
  turn.OffsetHigh = 0x7FFFFFFF;
  const bool locked = ::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn) != 0;
  LARGE_INTEGER start{};
  const bool start_known = ::GetFileSizeEx(handle, &start) != 0;
  DWORD done = 0;
  const bool written = ::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) &&
                       done == bytes.size();
  if (!written && done > 0 && start_known) cut_back(handle, start);
  if (locked) ::UnlockFileEx(handle, 0, 1, 0, &turn);
  return written;
}

}  // namespace core
