/*
 * Reads the profile folder from the environment variable that core names for it.
 */
#include "platform/user_dirs.h"

#include "core/home_dir.h"

namespace platform {

std::optional<std::string> user_profile_dir() {
  return core::environment_text(core::user_profile_variable());
}

}  // namespace platform
