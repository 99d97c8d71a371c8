#include "backup/porcelain.h"

#include "core/text.h"

namespace backup {

core::Json to_json(const PendingFile& entry) {
  return core::Json{{"code", entry.code}, {"file", entry.file}};
}

std::optional<PendingFile> parse_porcelain_line(OutputLines& lines) {
  const auto line = next_nonblank_line(lines);
  if (!line) return std::nullopt;
  const std::string_view text = *line;
  PendingFile entry;
  // Byte offsets, as git writes them: the two status characters are ASCII.
  if (text.size() >= 2) entry.code = std::string(core::trim(text.substr(0, 2)));
  if (text.size() > 3) entry.file = std::string(core::trim(text.substr(3)));
  return entry;
}

}  // namespace backup
