/*
 * Builds the text of the sign-in file without touching the disk: a time becomes a seed, the seed a
 * device id, and the merge uses that id only if the old object has no usable one. The merged
 * object is then turned into text.
 */
#include "accounts/token_file.h"

#include "core/text.h"

namespace accounts {

std::string make_device_id(std::uint64_t nanoseconds_since_1970) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::uint64_t state = nanoseconds_since_1970 ^ 0x9E3779B97F4A7C15ULL;
  std::string id;
  for (int i = 0; i < 16; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top bits are taken because the low bits of such a generator modulo 2^64 repeat after a
    // few steps.
    id += kHex[state >> 60];
  }
  return id;
}

std::uint64_t device_id_seed(std::chrono::system_clock::time_point now) {
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  return nanos < 0 ? 0 : static_cast<std::uint64_t>(nanos);
}

core::Result<core::Json> merge_token_file(const std::optional<std::string>& old_text, std::string_view user_id,
                                          std::string_view pass_token, const std::string& new_device_id) {
  core::Json object = core::Json::object();
  if (old_text) {
    auto parsed = core::parse_json(*old_text);
    if (parsed.ok()) {
      if (!parsed->is_object()) return core::fail("token 文件格式异常");
      object = std::move(parsed.value());
    }
  }
  object["userId"] = std::string(user_id);
  object["passToken"] = std::string(pass_token);
  const auto device = object.find("deviceId");
  if (device == object.end() || !device->is_string() || core::is_blank(device->get<std::string>())) {
    object["deviceId"] = new_device_id;
  }
  for (auto it = object.begin(); it != object.end();) {
    // erase gives back the entry after the removed one, so `it` is advanced only when nothing was
    // removed.
    if (it->is_null()) it = object.erase(it);
    else ++it;
  }
  return object;
}

std::string token_file_text(const core::Json& object) { return core::to_pretty_json_text(object); }

}  // namespace accounts
