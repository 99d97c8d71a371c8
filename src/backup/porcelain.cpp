#include "backup/porcelain.h"

#include "core/json.h"
#include "core/text.h"

namespace backup {

core::Json to_json(const PendingFile& entry) {
  return core::Json{{"code", entry.code}, {"file", entry.file}};
}

void append_pending_json(std::string& out, const PendingFileView& entry) {
  out += "{\"code\":";
  core::append_json_string(out, entry.code);
  out += ",\"file\":";
  core::append_json_string(out, entry.file);
  out += '}';
}

PendingFileView parse_porcelain_entry(std::string_view text) {
  PendingFileView entry;
  // Byte offsets, as git writes them: the two status characters are ASCII.
  if (text.size() >= 2) entry.code = core::trim(text.substr(0, 2));
  if (text.size() > 3) entry.file = core::trim(text.substr(3));
  return entry;
}

std::optional<PendingFile> parse_porcelain_line(OutputLines& lines) {
  const auto line = next_nonblank_line(lines);
  if (!line) return std::nullopt;
  const PendingFileView entry = parse_porcelain_entry(*line);
  return PendingFile{std::string(entry.code), std::string(entry.file)};
}

}  // namespace backup
