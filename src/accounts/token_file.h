#pragma once
// The speaker sign-in file ".xiaoai-token.json": the device id and the merge of an imported
// user id and pass token into what the file held. Pure: texts and values in and out.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace accounts {

/// Sixteen upper-case hexadecimal characters from the seed (nanoseconds since 1970, modulo
/// 2^64): the seed XOR 0x9E3779B97F4A7C15, then sixteen MMIX steps, each giving its top 4 bits.
std::string make_device_id(std::uint64_t nanoseconds_since_1970);

/// Nanoseconds since 1970 of the time point, modulo 2^64; 0 for a time before 1970.
std::uint64_t device_id_seed(std::chrono::system_clock::time_point now);

/// The object to write: the old file's text parsed (none or invalid JSON: an empty object;
/// JSON that is no object: "token 文件格式异常"), `userId` and `passToken` set, `deviceId` kept
/// when it is a non-blank text and else set to `new_device_id`, null members dropped.
core::Result<core::Json> merge_token_file(const std::optional<std::string>& old_text, std::string_view user_id,
                                          std::string_view pass_token, const std::string& new_device_id);

/// The file's text: indented by two blanks, keys in ascending order, no final line feed.
std::string token_file_text(const core::Json& object);

}  // namespace accounts
