// The speaker sign-in file ".xiaoai-token.json": an imported user id and pass token merged into
// what the old file held, the file's text, and the device id.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "accounts/token_file.h"
#include "core/json.h"
#include "core/text.h"
#include "fuzz_support.h"

namespace {

constexpr char kNewDeviceId[] = "0123456789ABCDEF";

bool is_device_id(const std::string& id) {
  return id.size() == 16 && id.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input as "user id\npass token\nold file": the ids come from a page's JSON arguments
  // and the file is read as UTF-8, so all three are text. Without a second line feed there is
  // no old file.
  const std::string text = core::lossy_utf8(fuzz::as_text(data, size));
  const auto first = text.find('\n');
  const auto second = first == std::string::npos ? std::string::npos : text.find('\n', first + 1);
  const std::string user_id = text.substr(0, first);
  const std::string pass_token = first == std::string::npos ? "" : text.substr(first + 1, second - first - 1);
  const std::optional<std::string> old_text =
      second == std::string::npos ? std::nullopt : std::optional<std::string>(text.substr(second + 1));

  const auto merged = accounts::merge_token_file(old_text, user_id, pass_token, kNewDeviceId);
  const core::Json old = old_text ? core::Json::parse(*old_text, nullptr, false) : core::Json::object();
  if (!old.is_discarded() && !old.is_object()) {
    fuzz::expect(!merged.ok() && merged.error() == "token 文件格式异常", "an old file that is no object accepted");
    return 0;
  }
  fuzz::expect(merged.ok() && merged->is_object(), "a mergeable old file refused");
  const core::Json& object = *merged;
  fuzz::expect(object.at("userId") == user_id && object.at("passToken") == pass_token, "imported values not set");

  // The old device id stays when it is a non-blank text; every other old member that is not
  // null is carried over unchanged, and nothing else is added.
  const core::Json kept = old.is_discarded() ? core::Json::object() : old;
  const auto old_device = kept.find("deviceId");
  const bool keeps_device = old_device != kept.end() && old_device->is_string() &&
                            !core::is_blank(old_device->get<std::string>());
  fuzz::expect(object.at("deviceId") == (keeps_device ? *old_device : core::Json(kNewDeviceId)), "device id wrong");
  for (const auto& [key, value] : object.items()) {
    fuzz::expect(!value.is_null(), "a null member written");
    if (key == "userId" || key == "passToken" || key == "deviceId") continue;
    fuzz::expect(kept.contains(key) && kept.at(key) == value, "a member added or changed");
  }
  for (const auto& [key, value] : kept.items()) {
    fuzz::expect(value.is_null() || object.contains(key), "an old member lost");
  }

  // The file's text reads back as the object: indented, no final line feed.
  const std::string file = accounts::token_file_text(object);
  fuzz::expect(core::Json::parse(file, nullptr, false) == object, "the file's text does not read back");
  fuzz::expect(core::starts_with(file, "{\n  \"") && core::ends_with(file, "\n}"), "the file's text is not indented");

  std::uint64_t seed = 0;
  if (size > 0) std::memcpy(&seed, data, std::min(size, sizeof seed));
  fuzz::expect(is_device_id(accounts::make_device_id(seed)), "a device id that is not 16 upper-case hex digits");
  return 0;
}
