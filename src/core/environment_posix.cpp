/*
 * Reads variables with getenv, which promises no encoding, so the text form checks the bytes as
 * UTF-8 before handing them out.
 */
#include <cstdlib>

#include "core/environment.h"
#include "core/text.h"

namespace core {

std::optional<std::string> environment_value(std::string_view name) {
  // A string_view need not end in a zero byte, which getenv requires; the temporary string
  // supplies one and lives until the call returns.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> environment_text(const char* name) {
  auto value = environment_value(name);
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace core
