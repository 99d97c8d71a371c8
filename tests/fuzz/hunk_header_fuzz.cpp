// Hunk headers of unified diffs ("@@ -o,c +n,s @@ context").
#include <string>

#include "backup/pair_diff.h"
#include "core/json.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const backup::HunkRange hunk = backup::parse_hunk_header(text);
  std::string json;
  backup::append_pair_hunk_json(json, {hunk, std::nullopt, {}, false});
  const core::Json object = core::Json::parse(json);
  fuzz::expect(object == core::Json{{"c", hunk.c}, {"n", hunk.n}, {"o", hunk.o}, {"s", hunk.s}},
               "hunk object does not hold the ranges read");
  backup::parse_hunk_range(text);

  // Whatever was read, the header git would write for it reads back the same.
  const std::string written = "@@ -" + std::to_string(hunk.o) + "," + std::to_string(hunk.c) + " +" +
                              std::to_string(hunk.n) + "," + std::to_string(hunk.s) + " @@";
  fuzz::expect(backup::parse_hunk_header(written) == hunk, "written header does not read back");
  return 0;
}
