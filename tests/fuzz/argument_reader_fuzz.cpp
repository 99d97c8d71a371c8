// A command's arguments as a page sends them: JSON text read by the reader of every kind.
#include <string>

#include "core/json.h"
#include "core/text.h"
#include "fuzz_support.h"
#include "shell/command.h"

namespace {

const std::string kCommand = "fuzz_command";

// A failure of any reader is the one frame naming the key and the command.
template <typename T>
void expect_framed(const core::Result<T>& result, const std::string& key) {
  if (result.ok()) return;
  const std::string frame = "invalid args `" + key + "` for command `" + kCommand + "`: ";
  fuzz::expect(core::starts_with(result.error(), frame), "failure text outside the invalid-args frame");
}

void read_every_kind(const shell::CommandArgs& args, const std::string& key) {
  const auto text = args.text(key);
  expect_framed(text, key);
  const auto optional_text = args.optional_text(key);
  expect_framed(optional_text, key);
  fuzz::expect(!text.ok() || (optional_text.ok() && optional_text.value() == text.value()),
               "a required text reads differently as an optional one");
  expect_framed(args.boolean(key), key);
  expect_framed(args.text_list(key), key);
  expect_framed(args.int64(key), key);
  expect_framed(args.uint64(key), key);
  expect_framed(args.optional_number(key), key);
  expect_framed(args.texts({key}), key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // As the page bridge reads a call: text that is no JSON value is refused before any reader.
  const auto payload = core::Json::parse(fuzz::as_text(data, size), nullptr, false);
  if (payload.is_discarded()) return 0;
  core::to_json_text(payload);

  const shell::CommandArgs args(kCommand, payload);
  read_every_kind(args, "absent");
  if (payload.is_object()) {
    for (const auto& [key, value] : payload.items()) read_every_kind(args, key);
  }
  // The same keys in a call that carried raw bytes fail, never read.
  const shell::CommandArgs bytes(kCommand, std::nullopt);
  fuzz::expect(!bytes.text("path").ok() && !bytes.optional_text("path").ok(), "a bytes payload read as text");
  return 0;
}
