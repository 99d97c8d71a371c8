#include "backup/porcelain.h"

#include "core/json.h"
#include "core/text.h"

namespace backup {

bool has_lossy_name(const PendingFile& entry) {
  return !core::is_valid_utf8(entry.file) || (entry.old_file && !core::is_valid_utf8(*entry.old_file));
}

void append_pending_json(std::string& out, const PendingFile& entry, bool lossy) {
  out += "{\"code\":";
  core::append_json_string(out, entry.code);
  out += ",\"file\":";
  core::append_json_string(out, entry.file);
  if (lossy) out += ",\"lossy\":true";
  if (entry.old_file) {
    out += ",\"oldFile\":";
    core::append_json_string(out, *entry.old_file);
  }
  out += '}';
}

std::optional<PendingFile> parse_porcelain_line(NulPieces& pieces) {
  auto piece = pieces.next();
  // git writes no empty entry; one would stand for nothing.
  while (piece && piece->empty()) piece = pieces.next();
  if (!piece) return std::nullopt;
  const std::string_view text = *piece;
  PendingFile entry;
  // Byte offsets, as git writes them: the two status characters are ASCII.
  const std::string_view code = text.substr(0, 2);
  entry.code = core::trim(code);
  entry.columns = code;
  if (text.size() > 3) entry.file = text.substr(3);
  // Either column may say rename or copy (the work-tree one for a file added with intent);
  // the old path is the next piece.
  if (code.find_first_of("RC") != std::string_view::npos) {
    if (const auto old_file = pieces.next()) entry.old_file = *old_file;
  }
  return entry;
}

}  // namespace backup
