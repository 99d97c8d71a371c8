#pragma once
// The process's environment variables as UTF-8 texts.

#include <optional>
#include <string>
#include <string_view>

namespace core {

/// The value of an environment variable when it is set and valid Unicode text (as UTF-8), else
/// none.
std::optional<std::string> environment_text(const char* name);

/// The value of an environment variable as set, none when unset. On Windows the variable's
/// UTF-16 text is read (never the code-page copy of the C runtime) and given as UTF-8, an
/// unpaired surrogate as U+FFFD.
std::optional<std::string> environment_value(std::string_view name);

}  // namespace core
