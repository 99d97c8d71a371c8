/*
 * Reads through environment_value, then drops a value whose bytes are not valid UTF-8.
 */
#include "core/environment.h"

#include "core/text.h"

namespace core {

std::optional<std::string> environment_text(const char* name) {
  auto value = environment_value(name);
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace core
