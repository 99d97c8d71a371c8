#pragma once
// The user's own folders as the operating system names them.

#include <optional>
#include <string>

namespace platform {

/// The user profile folder (HOME here, USERPROFILE on Windows) when it is set and valid UTF-8
/// text; none otherwise.
std::optional<std::string> user_profile_dir();

}  // namespace platform
