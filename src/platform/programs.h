#pragma once
// Where the system programs that the features run are found.

#include <string>

namespace platform {

/// The curl program to run: the system's own copy where the platform ships one at a fixed place
/// (Windows: "C:\Windows\System32\curl.exe" when that file exists), else "curl" on the search path.
std::string curl_program();

}  // namespace platform
