// git's "--numstat" lines: the tab fields, the counts and the path a rename is looked up under.
#include <string>

#include "backup/numstat.h"
#include "backup/output_lines.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const std::string& line : backup::split_output_lines(fuzz::as_text(data, size))) {
    const auto fields = backup::split_tab_fields(line, 3);
    fuzz::expect(!fields.empty() && fields.size() <= 3, "field count outside 1..3");
    std::string joined(fields.front());
    for (std::size_t i = 1; i < fields.size(); ++i) joined.append("\t").append(fields[i]);
    fuzz::expect(joined == line, "fields do not make up the line");

    for (const auto field : fields) {
      if (const auto count = backup::parse_signed_count(field)) {
        fuzz::expect(backup::parse_signed_count(std::to_string(*count)) == count, "count does not read back");
      }
    }
    const std::string key = backup::numstat_lookup_key(fields.back());
    fuzz::expect(key.size() <= fields.back().size(), "lookup key longer than its path field");
  }
  return 0;
}
