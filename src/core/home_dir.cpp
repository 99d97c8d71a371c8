/*
 * Picks a home folder from an override variable, the user's profile variable and a last resort, in
 * that order. The two resolve functions hold the rules and work on their arguments alone, while
 * server_home_dir and kel_home_dir read the environment and pass it in. The rules part ways on an
 * empty profile: one still joins it, the other goes to the root.
 */
#include "core/home_dir.h"

#include <filesystem>
#include <system_error>

#include "core/paths.h"

namespace core {
namespace {

std::string join_kel(const std::string& folder) { return path_text(utf8_path(folder) / ".kel"); }

std::string working_folder() {
  // With an error_code a deleted or unreadable folder does not throw; the empty string tells
  // resolve_kel_home that there is none.
  std::error_code error;
  const auto current = std::filesystem::current_path(error);
  if (error) return std::string();
  return path_text(current);
}

}  // namespace

const char* user_profile_variable() {
#ifdef _WIN32
  return "USERPROFILE";
#else
  return "HOME";
#endif
}

std::string resolve_kel_home(const std::optional<std::string>& kel_home,
                             const std::optional<std::string>& profile_dir,
                             const std::string& working_dir) {
  if (kel_home) return *kel_home;
  // A profile that is set but empty counts as present here, and joining it gives the relative
  // ".kel".
  if (profile_dir) return join_kel(*profile_dir);
  // An unreadable working folder leaves the relative ".kel", which still names that folder.
  if (working_dir.empty()) return ".kel";
  return join_kel(working_dir);
}

std::string resolve_server_home(const std::optional<std::string>& kel_home,
                                const std::optional<std::string>& profile_dir) {
  if (kel_home) return *kel_home;
  if (profile_dir && !profile_dir->empty()) return join_kel(*profile_dir);
  // The profile's text followed by the separator and ".kel": with no profile, the root's ".kel".
  return std::string(1, static_cast<char>(std::filesystem::path::preferred_separator)) + ".kel";
}

std::string server_home_dir() {
  return resolve_server_home(environment_text("KEL_HOME"), environment_text(user_profile_variable()));
}

std::string kel_home_dir() {
  // Checked before the other inputs are gathered, so the working folder is not queried when
  // KEL_HOME is set.
  const auto kel_home = environment_text("KEL_HOME");
  if (kel_home) return *kel_home;
  return resolve_kel_home(std::nullopt, environment_text(user_profile_variable()),
                          working_folder());
}

}  // namespace core
