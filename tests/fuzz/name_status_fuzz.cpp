// git's "--name-status" listings of a commit or a range.
#include "backup/name_status.h"
#include "backup/output_lines.h"
#include "core/json.h"
#include "core/text.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  backup::OutputLines lines(fuzz::as_text(data, size));
  while (const auto entry = backup::parse_name_status_line(lines)) {
    // The shown name is the path itself, or 'old → new' ending in the new path.
    fuzz::expect(core::ends_with(entry->file, entry->new_path), "shown name does not end in the new path");
    core::to_json_text(backup::to_json(*entry));
  }
  return 0;
}
