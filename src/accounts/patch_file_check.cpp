#include "accounts/patch_file_check.h"

#include <map>
#include <optional>
#include <set>

#include "accounts/patch_file_edits.h"
#include "accounts/yaml_document.h"
#include "core/text.h"

namespace accounts {
namespace {

using Kind = YamlDocument::Kind;

// The walks over the documents are bounded: aliases can make a small text a large (or a
// cyclic) tree.
struct WalkBudget {
  std::size_t nodes_left = 1'000'000;
  std::size_t depth = 0;
  bool spent = false;
  bool enter() {
    if (nodes_left == 0 || depth >= YamlDocument::kMaxDepth) spent = true;
    if (spent) return false;
    --nodes_left;
    ++depth;
    return true;
  }
  void leave() { --depth; }
};

// A node of one of the two documents.
struct Ref {
  const YamlDocument* document;
  YamlDocument::Node node;

  Kind kind() const { return document->kind(node); }
  bool is(Kind wanted) const { return kind() == wanted; }
  std::string scalar() const { return std::string(document->scalar(node)); }
  TypedScalar typed() const { return document->typed(node); }
  /// The key as the agent server's reader names it: "1" and "0x1" are one key.
  std::string key_name() const { return is(Kind::Scalar) || is(Kind::Null) ? key_text(typed()) : scalar(); }
  bool is_merge_key() const { return document->is_merge_key(node); }
  std::vector<Ref> children() const {
    std::vector<Ref> refs;
    for (const auto child : document->children(node)) refs.push_back({document, child});
    return refs;
  }
};

using Pairs = std::vector<std::pair<Ref, Ref>>;

// A mapping's keys and values as the agent server reads them, merge keys resolved: its "<<"
// (a mapping, or a sequence of them) gives it the keys it does not hold itself, an earlier
// merged mapping's over a later one's; its own keys keep their order, the merged ones follow.
Pairs pairs(const Ref& mapping, WalkBudget& budget) {
  Pairs own;
  std::vector<Ref> merged;
  const std::vector<Ref> children = mapping.children();
  for (std::size_t at = 0; at + 1 < children.size(); at += 2) {
    const Ref& key = children[at];
    const Ref& value = children[at + 1];
    if (key.is_merge_key() && value.is(Kind::Mapping)) {
      merged.push_back(value);
    } else if (key.is_merge_key() && value.is(Kind::Sequence)) {
      for (const auto& item : value.children()) merged.push_back(item);
    } else {
      own.emplace_back(key, value);
    }
  }
  if (merged.empty()) return own;
  std::set<std::string> names;
  for (const auto& [key, value] : own) names.insert(key.key_name());
  for (const auto& source : merged) {
    if (!source.is(Kind::Mapping) || !budget.enter()) continue;
    for (const auto& pair : pairs(source, budget)) {
      if (names.insert(pair.first.key_name()).second) own.push_back(pair);
    }
    budget.leave();
  }
  return own;
}

bool is_speaker_entry(const Ref& node, WalkBudget& budget) {
  if (!node.is(Kind::Mapping)) return false;
  for (const auto& [key, value] : pairs(node, budget)) {
    if (key.scalar() == "id") return value.is(Kind::Scalar) && value.scalar() == kSpeakerEntryId;
  }
  return false;
}

bool only_speaker_entries(const Ref& sequence, WalkBudget& budget) {
  for (const auto& item : sequence.children()) {
    if (!is_speaker_entry(item, budget)) return false;
  }
  return true;
}

// Equal scalars: the same type and value as YAML reads them ("0x3C" and "60" are one integer,
// "60" and "\"60\"" an integer and a string).
bool same_scalar(const Ref& a, const Ref& b) { return a.typed() == b.typed(); }

// A value that counts as set: not a null, not an empty string.
bool is_set(const Ref& value) { return !value.is(Kind::Null) && !(value.is(Kind::Scalar) && value.scalar().empty()); }

// The plugin list: the document itself when it is a list, else the value of its top-level
// "plugins" key (of any kind), or an empty document where the list will stand; none without one.
std::optional<Ref> plugin_list(const Ref& root, WalkBudget& budget) {
  if (root.is(Kind::Sequence) || root.is(Kind::Null)) return root;
  if (!root.is(Kind::Mapping)) return std::nullopt;
  for (const auto& [key, value] : pairs(root, budget)) {
    if (key.scalar() == "plugins") return value;
  }
  return std::nullopt;
}

bool same_node(const std::optional<Ref>& a, const Ref& b) { return a && a->document == b.document && a->node == b.node; }

// How two trees are compared: speaker entries left out of the two plugin lists (a null where a
// list of speaker entries now stands is the list that the edit made), and the value of every
// "searchProvider" key of `after` taken for `provider`.
struct Comparison {
  bool skip_speakers = true;
  std::optional<Ref> before_list, after_list;
  std::optional<std::string> provider;
  std::size_t providers_seen = 0;
  WalkBudget budget;

  bool same(const Ref& a, const Ref& b) {
    if (!budget.enter()) return false;
    const bool equal = same_inside(a, b);
    budget.leave();
    return equal;
  }

  bool same_pairs(const Pairs& a, const Pairs& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const auto& [left_key, left_value] = a[i];
      const auto& [right_key, right_value] = b[i];
      if (!same(left_key, right_key)) return false;
      if (provider && left_key.scalar() == "searchProvider") {
        ++providers_seen;
        if (!right_value.is(Kind::Scalar) || right_value.scalar() != *provider) return false;
      } else if (!same(left_value, right_value)) {
        return false;
      }
    }
    return true;
  }

  bool same_inside(const Ref& a, const Ref& b) {
    const bool lists = skip_speakers && same_node(before_list, a) && same_node(after_list, b);
    if (lists && a.is(Kind::Null) && b.is(Kind::Sequence)) return only_speaker_entries(b, budget);
    if (lists && b.is(Kind::Null) && a.is(Kind::Sequence)) return only_speaker_entries(a, budget);
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
      case Kind::Null:
        return true;
      case Kind::Scalar:
        return same_scalar(a, b);
      case Kind::Sequence: {
        std::vector<Ref> left, right;
        for (const auto& item : a.children()) {
          if (!lists || !is_speaker_entry(item, budget)) left.push_back(item);
        }
        for (const auto& item : b.children()) {
          if (!lists || !is_speaker_entry(item, budget)) right.push_back(item);
        }
        if (left.size() != right.size()) return false;
        for (std::size_t i = 0; i < left.size(); ++i) {
          if (!same(left[i], right[i])) return false;
        }
        return true;
      }
      case Kind::Mapping:
        return same_pairs(pairs(a, budget), pairs(b, budget));
    }
    return false;
  }
};

// The speaker entries: the items of the plugin list whose id is "xiaoai-notify", in order.
void collect_speaker_entries(const Ref& root, std::vector<Ref>& found, WalkBudget& budget) {
  const auto list = plugin_list(root, budget);
  if (!list || !list->is(Kind::Sequence)) return;
  for (const auto& item : list->children()) {
    if (is_speaker_entry(item, budget)) found.push_back(item);
  }
}

// The keys of a speaker entry other than its id: "name" for the entry's own, "config.name"
// for those of its "config" mapping. None when a key appears twice.
using EntryKeys = std::map<std::string, Ref>;

std::optional<EntryKeys> entry_keys(const Ref& entry, WalkBudget& budget) {
  EntryKeys keys;
  const auto add = [&keys](const std::string& path, const Ref& value) { return keys.emplace(path, value).second; };
  for (const auto& [key_node, value] : pairs(entry, budget)) {
    const std::string key = key_node.key_name();
    if (key == "id") continue;
    if (key == "config" && value.is(Kind::Mapping)) {
      for (const auto& [child, child_value] : pairs(value, budget)) {
        if (!add("config." + child.key_name(), child_value)) return std::nullopt;
      }
    } else if (!add(key, value)) {
      return std::nullopt;
    }
  }
  return keys;
}

// A key path of entry_keys that names one of the program's own config keys.
bool is_own_config_path(std::string_view path) {
  constexpr std::string_view kConfig = "config.";
  return core::starts_with(path, kConfig) && is_speaker_config_key(path.substr(kConfig.size()));
}

struct SpeakerEntries {
  std::vector<EntryKeys> entries;  ///< the keys of each entry, in order
  EntryKeys merged;  ///< the keys of every entry, a later entry's over an earlier one's; nulls and empty texts left out
  bool duplicate_key = false;
};

SpeakerEntries speaker_entries(const YamlDocument& document, WalkBudget& budget) {
  SpeakerEntries speaker;
  std::vector<Ref> found;
  collect_speaker_entries({&document, document.root()}, found, budget);
  for (const auto& entry : found) {
    auto keys = entry_keys(entry, budget);
    if (!keys) {
      speaker.duplicate_key = true;
      continue;
    }
    for (const auto& [path, value] : *keys) {
      if (is_set(value)) speaker.merged.insert_or_assign(path, value);
    }
    speaker.entries.push_back(std::move(*keys));
  }
  return speaker;
}

const core::Failure kTooComplex{"内容过于复杂，无法核对"};

// The text before the edit read strictly. The agent server reads it as a mapping (or, as the
// edits write into a file of their own, it is the list of entries): a scalar is no profile.
core::Result<YamlDocument> parse_before(std::string_view text) {
  auto before = YamlDocument::parse(text);
  if (!before.ok()) return core::fail("修改前的内容不是有效的 YAML（" + before.error() + "）");
  if (before->kind(before->root()) == Kind::Scalar) return core::fail("文件的顶层不是映射（键: 值）或列表");
  return before;
}

// The text after the edit read strictly. The user has not seen it: a failure names the
// problem, not its place in that text.
core::Result<YamlDocument> parse_after(std::string_view text) {
  if (text.size() > kPatchFileLimit) return core::fail("修改后的内容会超过 1 MiB");
  auto after = YamlDocument::parse(text);
  if (!after.ok()) {
    const std::string& error = after.error();
    const std::size_t colon = error.find("：");
    const std::string problem = colon == std::string::npos ? error : error.substr(colon + std::string("：").size());
    return core::fail("修改后的内容不是有效的 YAML（" + problem + "），这种写法无法自动修改");
  }
  return after;
}

// The top-level pairs of the document after the edit without the plugin list that the edit
// added: a top-level "plugins" key that `before` lacks, holding speaker entries only (a
// document that held nothing, "---" alone, lacks every key). None when the edit added none.
std::optional<Pairs> without_added_plugin_list(const Ref& before, const Ref& after, WalkBudget& budget) {
  constexpr std::string_view kPlugins = "plugins";
  if (!(before.is(Kind::Mapping) || before.is(Kind::Null)) || !after.is(Kind::Mapping)) return std::nullopt;
  for (const auto& [key, value] : pairs(before, budget)) {
    if (key.scalar() == kPlugins) return std::nullopt;
  }
  Pairs rest;
  bool added = false;
  for (const auto& pair : pairs(after, budget)) {
    if (!added && pair.first.scalar() == kPlugins && pair.second.is(Kind::Sequence) && only_speaker_entries(pair.second, budget)) {
      added = true;
    } else {
      rest.push_back(pair);
    }
  }
  if (!added) return std::nullopt;
  return rest;
}

}  // namespace

core::Status check_patch_file_size(std::string_view text) {
  if (text.size() > kPatchFileLimit) return core::fail("文件超过 1 MiB，无法核对修改");
  return core::ok_status();
}

core::Status check_patch_file_text(std::string_view text) {
  if (auto size = check_patch_file_size(text); !size.ok()) return size;
  const auto document = parse_before(text);
  if (!document.ok()) return document.failure();
  return core::ok_status();
}

core::Status check_speaker_edit(std::string_view before_text, std::string_view after_text,
                                const std::vector<SpeakerSetting>& settings) {
  if (auto size = check_patch_file_size(before_text); !size.ok()) return size;
  const auto before_document = parse_before(before_text);
  if (!before_document.ok()) return before_document.failure();
  const auto after_document = parse_after(after_text);
  if (!after_document.ok()) return after_document.failure();
  const Ref before{&*before_document, before_document->root()};
  const Ref after{&*after_document, after_document->root()};

  WalkBudget budget;
  const SpeakerEntries old_speaker = speaker_entries(*before_document, budget);
  const SpeakerEntries new_speaker = speaker_entries(*after_document, budget);
  if (budget.spent) return kTooComplex;
  if (old_speaker.duplicate_key || new_speaker.duplicate_key) return core::fail("xiaoai-notify 条目中有重复的键");

  std::size_t holders = 0;
  const EntryKeys* holder = nullptr;
  for (const auto& keys : new_speaker.entries) {
    bool holds = false;
    for (const auto& [path, value] : keys) holds = holds || is_own_config_path(path);
    if (!holds) continue;
    ++holders;
    holder = &keys;
  }
  if (holders != 1) {
    return core::fail("修改后有 " + std::to_string(holders) + " 个 xiaoai-notify 条目含本程序的设置，应为 1 个");
  }
  for (const auto& setting : settings) {
    const auto found = holder->find("config." + setting.key);
    if (found == holder->end() || !found->second.is(Kind::Scalar) ||
        found->second.typed() != typed_scalar("", true, setting.value)) {
      return core::fail("修改后 xiaoai-notify 条目的 " + setting.key + " 不是 " + setting.value);
    }
  }

  Comparison comparison;
  comparison.before_list = plugin_list(before, comparison.budget);
  comparison.after_list = plugin_list(after, comparison.budget);
  const auto rest = without_added_plugin_list(before, after, comparison.budget);
  const bool kept = rest ? comparison.same_pairs(pairs(before, comparison.budget), *rest) : comparison.same(before, after);
  if (!kept) return comparison.budget.spent ? kTooComplex : core::fail("修改会改动 xiaoai-notify 以外的条目或配置");
  EntryKeys old_keys = old_speaker.merged, new_keys = new_speaker.merged;
  for (const auto& setting : settings) {
    old_keys.erase("config." + setting.key);
    new_keys.erase("config." + setting.key);
  }
  Comparison values;
  values.skip_speakers = false;
  for (const auto& [path, value] : old_keys) {
    const auto found = new_keys.find(path);
    if (found == new_keys.end() || !values.same(value, found->second)) {
      return values.budget.spent ? kTooComplex : core::fail("修改会改动 xiaoai-notify 条目的 " + path);
    }
  }
  for (const auto& [path, value] : new_keys) {
    if (!old_keys.count(path) && !is_own_config_path(path)) return core::fail("修改会给 xiaoai-notify 条目添加 " + path);
  }
  return core::ok_status();
}

core::Status check_search_provider_edit(std::string_view before_text, std::string_view after_text,
                                        std::string_view provider) {
  if (auto size = check_patch_file_size(before_text); !size.ok()) return size;
  const auto before = parse_before(before_text);
  if (!before.ok()) return before.failure();
  const auto after = parse_after(after_text);
  if (!after.ok()) return after.failure();
  Comparison comparison;
  comparison.skip_speakers = false;
  comparison.provider = std::string(provider);
  if (!comparison.same({&*before, before->root()}, {&*after, after->root()})) {
    return comparison.budget.spent ? kTooComplex : core::fail("修改会改动 searchProvider 以外的配置");
  }
  if (comparison.providers_seen == 0) return core::fail("修改后没有 searchProvider 键");
  return core::ok_status();
}

}  // namespace accounts
