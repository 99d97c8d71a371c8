#include "backup/porcelain.h"

#include "core/json.h"
#include "core/text.h"

namespace backup {

core::Json to_json(const PendingFile& entry) {
  return core::Json{{"code", entry.code}, {"file", entry.file}};
}

std::optional<std::string> unquote_git_path(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') return std::nullopt;
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++i + 1 >= text.size()) return std::nullopt;
    const char e = text[i];
    switch (e) {
      case 'a': out.push_back('\a'); break;
      case 'b': out.push_back('\b'); break;
      case 't': out.push_back('\t'); break;
      case 'n': out.push_back('\n'); break;
      case 'v': out.push_back('\v'); break;
      case 'f': out.push_back('\f'); break;
      case 'r': out.push_back('\r'); break;
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      default: {
        // Three octal digits: one byte.
        if (i + 3 >= text.size()) return std::nullopt;
        int value = 0;
        for (std::size_t k = 0; k < 3; ++k) {
          const char d = text[i + k];
          if (d < '0' || d > '7') return std::nullopt;
          value = value * 8 + (d - '0');
        }
        if (value > 255) return std::nullopt;
        out.push_back(static_cast<char>(value));
        i += 2;
      }
    }
  }
  return out;
}

std::string pending_file_path(std::string_view file_text) {
  if (const auto whole = unquote_git_path(file_text)) return *whole;
  // A rename reads 'old -> new'. Git quotes any name holding a blank, so the arrow that
  // separates the sides is the first one after the old side's closing quote, if it has one.
  std::size_t old_end = 0;
  if (!file_text.empty() && file_text.front() == '"') {
    for (std::size_t i = 1; i < file_text.size(); ++i) {
      if (file_text[i] == '\\') {
        ++i;
      } else if (file_text[i] == '"') {
        old_end = i + 1;
        break;
      }
    }
  }
  const std::size_t arrow = file_text.find(" -> ", old_end);
  if (arrow == std::string_view::npos) return std::string(file_text);
  const std::string_view new_side = file_text.substr(arrow + 4);
  if (const auto unquoted = unquote_git_path(new_side)) return *unquoted;
  return std::string(new_side);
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
