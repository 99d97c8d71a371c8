#pragma once
// Where the agent server keeps its files.

#include <optional>
#include <string>

#include "core/environment.h"

namespace core {

/// The agent server's home folder: KEL_HOME when set (unchanged, even empty), else ".kel" in
/// the user profile folder, else ".kel" in the working folder. Never fails.
std::string kel_home_dir();

/// The home-folder rule on given inputs: kel_home when present, else ".kel" in profile_dir when
/// present, else ".kel" in working_dir.
std::string resolve_kel_home(const std::optional<std::string>& kel_home,
                             const std::optional<std::string>& profile_dir,
                             const std::string& working_dir);

/// The folder of the agent server's start-up files ("kel-host.log", "shims"): KEL_HOME when set
/// (unchanged), else ".kel" in the user profile folder, else ".kel" at the root of the file
/// system (of the current drive on Windows). Never fails.
std::string server_home_dir();

/// The server-home rule on given inputs: kel_home when present, else ".kel" in a non-empty
/// profile_dir, else ".kel" at the root.
std::string resolve_server_home(const std::optional<std::string>& kel_home,
                                const std::optional<std::string>& profile_dir);

/// The environment variable that names the user profile folder (HOME, or USERPROFILE on
/// Windows).
const char* user_profile_variable();

}  // namespace core
