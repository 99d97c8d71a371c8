// git's "--numstat -z" entries: the tab fields, the counts and the path a count is found under.
#include <string>

#include "backup/numstat.h"
#include "backup/output_lines.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  for (backup::NulPieces pieces(text); const auto piece = pieces.next();) {
    // With a limit of three, a piece such as "1\t2\ta\tb" can only join back to itself if its last
    // field keeps the further tab.
    const auto fields = backup::split_tab_fields(*piece, 3);
    fuzz::expect(!fields.empty() && fields.size() <= 3, "field count outside 1..3");
    std::string joined(fields.front());
    for (std::size_t i = 1; i < fields.size(); ++i) joined.append("\t").append(fields[i]);
    fuzz::expect(joined == *piece, "fields do not make up the piece");
    for (const auto field : fields) {
      if (const auto count = backup::parse_signed_count(field)) {
        // Numbers are compared here, not text, so a field spelled otherwise than std::to_string
        // writes it can still pass.
        fuzz::expect(backup::parse_signed_count(std::to_string(*count)) == count, "count does not read back");
      }
    }
  }
  // The loop above used up its own reader. The parser takes the reader, not one piece, because git
  // writes a rename's old and new path as pieces of their own.
  backup::NulPieces pieces(text);
  while (const auto entry = backup::parse_numstat_entry(pieces)) {
    fuzz::expect(entry->file.find('\0') == std::string_view::npos, "a path across a NUL");
    fuzz::expect(entry->added.find('\t') == std::string_view::npos, "a count across a tab");
  }
  return 0;
}
