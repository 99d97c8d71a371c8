#include <windows.h>

#include "core/append_file.h"

namespace core {

// FILE_APPEND_DATA without FILE_WRITE_DATA: the system puts every write at the end of the file.
// The C runtime's append mode instead seeks to the end and then writes, so concurrent writers
// overwrite each other's lines in between.
AppendOnlyFile::AppendOnlyFile(const std::filesystem::path& file)
    : handle_(reinterpret_cast<std::intptr_t>(
          ::CreateFileW(file.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr))) {}

AppendOnlyFile::~AppendOnlyFile() {
  if (is_open()) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool AppendOnlyFile::append(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD done = 0;
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    if (!::WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data(), chunk, &done, nullptr) ||
        done == 0) {
      return false;
    }
    bytes.remove_prefix(done);
  }
  return true;
}

}  // namespace core
