#pragma once
// The six commands that read and edit the agent server's profile patch file: the speaker's
// turn-end mode and pacing, and the web-search provider.

#include <string>

#include "shell/command.h"

namespace accounts {

/// The file of the search setting: KEL_HOME when set and text (even empty), else the user
/// profile folder (empty when unset) with ".kel"; then "profiles", "web", "cordis.patch.yml".
std::string cordis_patch_path();

/// The file of the speaker settings: always ".kel" in the user profile folder (empty when
/// unset), then "profiles", "web", "cordis.patch.yml"; KEL_HOME plays no part.
std::string cordis_patch_path_in_profile();

/// The search providers' JSON text {"current", "providers": [{"id", "label"}...]}.
std::string search_provider_state_text(const std::string& current);

/// The profile setting commands as {name, function} rows. The three setters are serialised
/// with one lock of the process and replace the file whole through a renamed temporary file.
shell::CommandTable profile_setting_rows();

}  // namespace accounts
