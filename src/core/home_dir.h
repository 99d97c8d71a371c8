#pragma once
// Where the agent server keeps its files.

#include <optional>
#include <string>

namespace core {

/// The agent server's home folder: KEL_HOME when set (unchanged, even empty), else ".kel" in
/// the user profile folder, else ".kel" in the working folder. Never fails.
std::string kel_home_dir();

/// The home-folder rule on given inputs: kel_home when present, else ".kel" in profile_dir when
/// present, else ".kel" in working_dir.
std::string resolve_kel_home(const std::optional<std::string>& kel_home,
                             const std::optional<std::string>& profile_dir,
                             const std::string& working_dir);

/// The environment variable that names the user profile folder (HOME, or USERPROFILE on
/// Windows).
const char* user_profile_variable();

/// The value of an environment variable when it is set and valid UTF-8 text, else none.
std::optional<std::string> environment_text(const char* name);

}  // namespace core
