// "git status --porcelain -z" output: the pending-change entries and the reply text they make.
#include "backup/output_lines.h"
#include "backup/porcelain.h"
#include "core/json.h"
#include "core/text.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The output as git's runner hands it on: decoded, invalid bytes replaced.
  const std::string text = core::lossy_utf8(fuzz::as_text(data, size));
  std::size_t piece_count = 0;
  for (backup::NulPieces pieces(text); pieces.next();) ++piece_count;
  backup::NulPieces pieces(text);
  std::size_t entries = 0;
  while (const auto entry = backup::parse_porcelain_line(pieces)) {
    fuzz::expect(++entries <= piece_count, "more entries than pieces");
    fuzz::expect(entry->code.size() <= 2, "a status code longer than its two characters");
    fuzz::expect(entry->file.find('\0') == std::string_view::npos, "a path across a NUL");
    std::string written;
    backup::append_pending_json(written, *entry);
    // The text is one JSON object that gives the path back whole.
    const auto read = core::Json::parse(written, nullptr, false);
    fuzz::expect(read.is_object() && read.value("file", std::string("\x01")) == entry->file, "the path does not read back");
    fuzz::expect(read.contains("oldFile") == entry->old_file.has_value(), "an old path written without a rename");
  }
  return 0;
}
