/*
 * Does a one-off append through a local AppendOnlyFile, whose destructor closes the file.
 */
#include "core/append_file.h"

namespace core {

bool append_to_file(const std::filesystem::path& file, std::string_view bytes) {
  AppendOnlyFile appender(file);
  return appender.is_open() && appender.append(bytes);
}

}  // namespace core
