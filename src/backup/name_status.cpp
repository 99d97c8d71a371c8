#include "backup/name_status.h"

#include "core/text.h"

namespace backup {

core::Json to_json(const NameStatusEntry& entry) {
  return core::Json{{"file", entry.file}, {"status", entry.status}};
}

std::optional<NameStatusEntry> parse_name_status_line(OutputLines& lines) {
  const auto line = next_nonblank_line(lines);
  if (!line) return std::nullopt;
  const std::string_view text = *line;
  NameStatusEntry entry;
  const std::size_t first_tab = text.find('\t');
  entry.status = std::string(core::trim(text.substr(0, first_tab)));
  if (first_tab == std::string_view::npos) return entry;
  const std::string_view rest = text.substr(first_tab + 1);
  const std::size_t second_tab = rest.find('\t');
  if (second_tab == std::string_view::npos) {
    entry.file = std::string(rest);
    entry.new_path = entry.file;
  } else {
    entry.new_path = std::string(core::trim(rest.substr(second_tab + 1)));
    entry.file = std::string(rest.substr(0, second_tab)) + " → " + entry.new_path;
  }
  return entry;
}

}  // namespace backup
