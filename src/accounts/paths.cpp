/*
 * Asks the system for an entry's status, following links, and counts any error as absence.
 */
#include "accounts/paths.h"

#include <filesystem>
#include <system_error>

#include "core/paths.h"

namespace accounts {

bool entry_exists(const std::string& utf8) {
  std::error_code error;
  (void)std::filesystem::status(core::utf8_path(utf8), error);
  return !error;
}

}  // namespace accounts
