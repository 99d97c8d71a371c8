#pragma once
// The check of an edit of the profile patch file "cordis.patch.yml" before it is written: the
// texts before and after are read with a YAML parser (yaml-cpp, which only reads here) as the
// agent server reads them, merge keys ("<<") resolved, and the edit passes only when the new
// text holds what was asked and every other value as before.

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace accounts {

/// A key of the speaker entry's "config" and the value that an edit writes to it.
struct SpeakerSetting {
  std::string key;
  std::string value;
};

/// Passes when both texts parse (their first documents, which are what is compared); exactly one "xiaoai-notify" entry of `after`
/// holds any of the program's own config keys (kSpeakerConfigKeys), and it holds each setting
/// with its value; the documents without their speaker entries are equal (the other entries,
/// the top-level keys, everything else; `after` may add a top-level "plugins" list of speaker
/// entries alone); and every other key that the speaker entries of `before` held (of an entry
/// or of its "config", a later entry's over an earlier one's) is held with the same value in
/// `after`, which adds none but the program's own. Values are compared as read, merge keys
/// resolved. Fails with the reason, in words for the user, naming a changed key.
core::Status check_speaker_edit(std::string_view before, std::string_view after,
                                const std::vector<SpeakerSetting>& settings);

/// Passes when both texts parse, `after` holds a "searchProvider" key, and it equals `before`
/// with the value of every "searchProvider" key replaced by the provider.
/// Fails with the reason, in words for the user.
core::Status check_search_provider_edit(std::string_view before, std::string_view after, std::string_view provider);

}  // namespace accounts
