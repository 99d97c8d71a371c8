#pragma once
// The check of an edit of the profile patch file "cordis.patch.yml" before it is written: the
// texts before and after are read strictly (yaml_document.h: one document, nothing after its
// top node, no key twice), as the agent server reads them or more strictly, merge keys ("<<")
// resolved, and the edit passes only when the new text holds what was asked and every other
// value as before.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace accounts {

/// The largest profile patch file that is edited: more than any hand-written file holds, and
/// small enough for the check to read in a few tens of MiB.
inline constexpr std::size_t kPatchFileLimit = 1024 * 1024;

/// Fails with "文件超过 1 MiB，无法核对修改" for a text longer than kPatchFileLimit bytes.
core::Status check_patch_file_size(std::string_view text);

/// Passes when the text is no larger than kPatchFileLimit and reads strictly, its top node a
/// mapping, a list or nothing; fails with the reason, as check_speaker_edit does for `before`.
core::Status check_patch_file_text(std::string_view text);

/// A key of the speaker entry's "config" and the value that an edit writes to it, as YAML reads
/// it written plain ("300" an integer, "full" a string).
struct SpeakerSetting {
  std::string key;
  std::string value;
};

/// Passes when `before` is no larger than kPatchFileLimit; both texts read strictly, the top
/// node of `before` a mapping, a list or nothing; exactly one "xiaoai-notify" entry of the plugin
/// list (the document when it is a list, else its top-level "plugins") of `after` holds any of the program's own config keys (kSpeakerConfigKeys), and it holds each
/// setting with its value; the documents without the plugin lists' speaker entries are equal (the other
/// entries, the top-level keys, everything else; `after` may add a top-level "plugins" list of
/// speaker entries alone, also to a document that held nothing); and every other key that the speaker entries of `before` held (of an
/// entry or of its "config", a later entry's over an earlier one's) is held with the same value
/// in `after`, which adds none but the program's own (a null or an empty text counts as none).
/// Values are compared as YAML types them (yaml_scalar.h), merge keys resolved; `after` must
/// keep within kPatchFileLimit too. Fails with the reason, in words for the user, naming a
/// changed key, never a place in `after`, which the user has not seen.
core::Status check_speaker_edit(std::string_view before, std::string_view after,
                                const std::vector<SpeakerSetting>& settings);

/// Passes when `before` is no larger than kPatchFileLimit, both texts read strictly, the top
/// node of `before` is no scalar, `after` holds a "searchProvider" key, and it equals `before`
/// with the value of every "searchProvider" key replaced by the provider.
/// Fails with the reason, in words for the user.
core::Status check_search_provider_edit(std::string_view before, std::string_view after, std::string_view provider);

}  // namespace accounts
