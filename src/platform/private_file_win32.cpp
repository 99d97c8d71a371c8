/*
 * Writes the bytes to a new, randomly named file beside the target, then moves it over the target.
 * UTF-8 paths become UTF-16 for the wide system calls, and error texts are turned back into UTF-8.
 * Failures are read from the thread's last error, so last_error must run before any cleanup call
 * that could change it.
 */
#include "platform/private_file.h"

#include <windows.h>

#include <algorithm>
#include <random>
#include <string>

namespace platform {
namespace {

std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  // The first call only measures. With an explicit byte count no terminator is included: "é", two
  // bytes in UTF-8, gives length 1. A count of zero is an error to this function, hence the early
  // return above.
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), length);
  return text;
}

core::Failure last_error() {
  const DWORD code = GetLastError();
  wchar_t* buffer = nullptr;
  // The system allocates the buffer, which LocalFree must release; on failure it stays null and
  // only the error number is reported.
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring message = buffer ? buffer : L"";
  if (buffer) LocalFree(buffer);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) message.pop_back();
  const int length = WideCharToMultiByte(CP_UTF8, 0, message.data(), static_cast<int>(message.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, message.data(), static_cast<int>(message.size()), text.data(), length, nullptr,
                      nullptr);
  return core::fail(text + " (os error " + std::to_string(code) + ")");
}

}  // namespace

// The user profile's own access list already keeps other users out of the agent server's home;
// the file inherits it. It is written beside the target and moved over it, as on POSIX.
core::Status write_private_file(const std::string& path, std::string_view bytes) {
  std::random_device random;
  const std::wstring target = wide(path);
  std::wstring temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = target + L".tmp-" + std::to_wstring(random());
    file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A taken name leads to another random one; any other error ends the attempts at once.
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return last_error();
  }
  if (file == INVALID_HANDLE_VALUE) return last_error();
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    // Keeps each request within a DWORD: 2.5 MiB goes out as 1, 1 and 0.5 MiB.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) {
      auto failure = last_error();
      CloseHandle(file);
      DeleteFileW(temporary.c_str());
      return failure;
    }
    done += written;
  }
  // The handle shares no access, deletion included, so the move below would fail while it is open.
  CloseHandle(file);
  if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    auto failure = last_error();
    DeleteFileW(temporary.c_str());
    return failure;
  }
  return core::ok_status();
}

}  // namespace platform
