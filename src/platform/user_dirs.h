#pragma once
// The user's own folders as the operating system names them.

#include <optional>
#include <string>

namespace platform {

/// The user profile folder (HOME on Linux, USERPROFILE on Windows, read as UTF-16 there) when it
/// is set and valid Unicode text; none otherwise.
std::optional<std::string> user_profile_dir();

}  // namespace platform
