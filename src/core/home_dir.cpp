#include "core/home_dir.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/text.h"

namespace core {
namespace {

std::string join_kel(const std::string& folder) {
  const std::filesystem::path base(std::u8string(folder.begin(), folder.end()));
  const std::u8string joined = (base / ".kel").u8string();
  return std::string(joined.begin(), joined.end());
}

std::string working_folder() {
  std::error_code error;
  const auto current = std::filesystem::current_path(error);
  if (error) return std::string();
  const std::u8string text = current.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

const char* user_profile_variable() {
#ifdef _WIN32
  return "USERPROFILE";
#else
  return "HOME";
#endif
}

std::optional<std::string> environment_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::string resolve_kel_home(const std::optional<std::string>& kel_home,
                             const std::optional<std::string>& profile_dir,
                             const std::string& working_dir) {
  if (kel_home) return *kel_home;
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
  const auto kel_home = environment_text("KEL_HOME");
  if (kel_home) return *kel_home;
  return resolve_kel_home(std::nullopt, environment_text(user_profile_variable()),
                          working_folder());
}

}  // namespace core
