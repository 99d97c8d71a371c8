/*
 * Probes the disk for curl on every call and caches nothing.
 */
#include "platform/programs.h"

#include <windows.h>

namespace platform {

std::string curl_program() {
  const DWORD attributes = GetFileAttributesW(L"C:\\Windows\\System32\\curl.exe");
  // A folder of that name has attributes too, hence the second test.
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return "C:\\Windows\\System32\\curl.exe";
  }
  return "curl";
}

}  // namespace platform
