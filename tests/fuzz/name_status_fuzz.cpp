// git's "--name-status -z" listings of a commit or a range.
#include "backup/name_status.h"
#include "backup/output_lines.h"
#include "core/json.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  backup::NulPieces pieces(text);
  while (const auto entry = backup::parse_name_status_line(pieces)) {
    // Every path is one whole piece of the input.
    fuzz::expect(entry->file.find('\0') == std::string::npos, "a path across a NUL");
    fuzz::expect(text.find(entry->file) != std::string_view::npos, "a path that is not in the input");
    if (entry->old_file) {
      fuzz::expect(entry->status.starts_with('R') || entry->status.starts_with('C'), "two paths without a rename");
    }
    core::to_json_text(backup::to_json(*entry));
  }
  return 0;
}
