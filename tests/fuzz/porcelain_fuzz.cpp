// "git status --porcelain" output: the pending-change entries and the paths they name.
#include "backup/output_lines.h"
#include "backup/listed_name.h"
#include "backup/porcelain.h"
#include "core/json.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  backup::OutputLines lines(text);
  const std::size_t line_count = backup::split_output_lines(text).size();
  std::size_t entries = 0;
  while (const auto entry = backup::parse_porcelain_line(lines)) {
    fuzz::expect(++entries <= line_count, "more entries than lines");
    fuzz::expect(entry->code.size() <= 2, "a status code longer than its two characters");
    core::to_json_text(backup::to_json(*entry));
    backup::parse_listed_name(entry->file);
  }
  // Unquoting removes at least the two quotes.
  if (const auto unquoted = backup::unquote_git_path(text)) {
    fuzz::expect(unquoted->size() + 2 <= text.size(), "unquoted text not shorter than its quoted form");
  }
  return 0;
}
