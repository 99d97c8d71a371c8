// "git status --porcelain -z" output: the pending-change entries and the reply text they make.
#include <vector>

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
  std::vector<backup::PendingFile> entries;
  std::string written = "[";
  while (const auto entry = backup::parse_porcelain_line(pieces)) {
    fuzz::expect(entries.size() < piece_count, "more entries than pieces");
    fuzz::expect(entry->code.size() <= 2, "a status code longer than its two characters");
    fuzz::expect(entry->file.find('\0') == std::string_view::npos, "a path across a NUL");
    if (!entries.empty()) written += ',';
    backup::append_pending_json(written, *entry);
    entries.push_back(*entry);
  }
  written += ']';
  // The reply is JSON that gives every path back whole (a path that byte 3 cut inside a
  // character, which git's form never does, as its lossy decoding).
  const auto read = core::Json::parse(written, nullptr, false);
  fuzz::expect(read.is_array() && read.size() == entries.size(), "the reply is no list of the entries");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    fuzz::expect(read[i].value("file", std::string("\x01")) == core::lossy_utf8(entries[i].file), "a path does not read back");
    fuzz::expect(read[i].contains("oldFile") == entries[i].old_file.has_value(), "an old path written without a rename");
  }
  return 0;
}
