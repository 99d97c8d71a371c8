#include "accounts/patch_file_check.h"

#include <yaml-cpp/yaml.h>

#include <map>
#include <optional>
#include <set>

#include "accounts/patch_file_edits.h"
#include "core/text.h"

namespace accounts {
namespace {

// The walks over the documents are bounded: aliases can make a small text a large (or a
// cyclic) tree.
struct WalkBudget {
  std::size_t nodes_left = 1'000'000;
  std::size_t depth = 0;
  bool spent = false;
  bool enter() {
    if (nodes_left == 0 || depth >= 256) spent = true;
    if (spent) return false;
    --nodes_left;
    ++depth;
    return true;
  }
  void leave() { --depth; }
};

std::string scalar_text(const YAML::Node& node) { return node.IsScalar() ? node.Scalar() : std::string(); }

// A merge key: the plain scalar "<<" (a quoted one is an ordinary key).
bool is_merge_key(const YAML::Node& key) { return key.IsScalar() && key.Tag() == "?" && key.Scalar() == "<<"; }

// The tree as the agent server reads it, merge keys resolved: a mapping's "<<" (a mapping, or
// a sequence of them) gives it the keys it does not hold itself, an earlier merged mapping's
// over a later one's; the mapping's own keys keep their order, the merged ones follow. A part
// without merge keys is the parsed node itself (aliases share their nodes, so a changed part
// is a new one).
YAML::Node resolved(const YAML::Node& node, WalkBudget& budget);

YAML::Node resolved_inside(const YAML::Node& node, WalkBudget& budget) {
  if (node.IsSequence()) {
    std::vector<YAML::Node> items;
    bool changed = false;
    for (const auto& item : node) {
      items.push_back(resolved(item, budget));
      changed = changed || !items.back().is(item);
    }
    if (!changed) return node;
    YAML::Node out(YAML::NodeType::Sequence);
    for (const auto& item : items) out.push_back(item);
    return out;
  }
  if (!node.IsMap()) return node;
  std::vector<std::pair<YAML::Node, YAML::Node>> pairs;
  std::vector<YAML::Node> merged;
  std::set<std::string> own;
  bool changed = false;
  for (const auto& pair : node) {
    if (is_merge_key(pair.first) && pair.second.IsMap()) {
      merged.push_back(pair.second);
      changed = true;
    } else if (is_merge_key(pair.first) && pair.second.IsSequence()) {
      for (const auto& item : pair.second) merged.push_back(item);
      changed = true;
    } else {
      own.insert(scalar_text(pair.first));
      pairs.emplace_back(pair.first, resolved(pair.second, budget));
      changed = changed || !pairs.back().second.is(pair.second);
    }
  }
  if (!changed) return node;
  for (const auto& source : merged) {
    if (!source.IsMap()) continue;
    for (const auto& pair : resolved(source, budget)) {
      if (own.insert(scalar_text(pair.first)).second) pairs.emplace_back(pair.first, pair.second);
    }
  }
  YAML::Node out(YAML::NodeType::Map);
  for (const auto& [key, value] : pairs) out.force_insert(key, value);
  return out;
}

YAML::Node resolved(const YAML::Node& node, WalkBudget& budget) {
  if (!budget.enter()) return YAML::Node();
  YAML::Node out = resolved_inside(node, budget);
  budget.leave();
  return out;
}

// The first document only: yaml-cpp's reading of every document (LoadAll) never returns on
// some texts (a lone ","), and an edit that lands in a later one holds nothing in the first.
struct Document {
  YAML::Node node;  ///< merge keys resolved
  std::optional<std::string> error;
  bool too_complex = false;
};

Document parse(std::string_view text) {
  Document document;
  try {
    WalkBudget budget;
    document.node = resolved(YAML::Load(std::string(text)), budget);
    document.too_complex = budget.spent;
  } catch (const std::exception& error) {
    document.error = error.what();
  }
  return document;
}

bool is_speaker_entry(const YAML::Node& node) {
  if (!node.IsMap()) return false;
  for (const auto& pair : node) {
    if (scalar_text(pair.first) == "id") return pair.second.IsScalar() && pair.second.Scalar() == kSpeakerEntryId;
  }
  return false;
}

bool only_speaker_entries(const YAML::Node& sequence) {
  for (const auto& item : sequence) {
    if (!is_speaker_entry(item)) return false;
  }
  return true;
}

// Equal scalars: the same text, or the same integer written otherwise ("+60" and "60").
bool same_scalar(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const auto x = parse_patch_integer(a), y = parse_patch_integer(b);
  return x && y && *x == *y;
}

// How two trees are compared: speaker entries left out of every sequence (a null where a list
// of speaker entries now stands is the list that the edit made), and the value of every
// "searchProvider" key of `after` taken for `provider`.
struct Comparison {
  bool skip_speakers = true;
  std::optional<std::string> provider;
  std::size_t providers_seen = 0;
  WalkBudget budget;

  bool same(const YAML::Node& a, const YAML::Node& b) {
    if (!budget.enter()) return false;
    const bool equal = same_inside(a, b);
    budget.leave();
    return equal;
  }

  bool same_inside(const YAML::Node& a, const YAML::Node& b) {
    if (skip_speakers && a.IsNull() && b.IsSequence()) return only_speaker_entries(b);
    if (skip_speakers && b.IsNull() && a.IsSequence()) return only_speaker_entries(a);
    if (a.Type() != b.Type()) return false;
    if (a.IsScalar()) return same_scalar(a.Scalar(), b.Scalar());
    if (a.IsSequence()) {
      std::vector<YAML::Node> left, right;
      for (const auto& item : a) {
        if (!skip_speakers || !is_speaker_entry(item)) left.push_back(item);
      }
      for (const auto& item : b) {
        if (!skip_speakers || !is_speaker_entry(item)) right.push_back(item);
      }
      if (left.size() != right.size()) return false;
      for (std::size_t i = 0; i < left.size(); ++i) {
        if (!same(left[i], right[i])) return false;
      }
      return true;
    }
    if (a.IsMap()) {
      if (a.size() != b.size()) return false;
      auto right = b.begin();
      for (auto left = a.begin(); left != a.end(); ++left, ++right) {
        if (!same(left->first, right->first)) return false;
        if (provider && scalar_text(left->first) == "searchProvider") {
          ++providers_seen;
          if (!right->second.IsScalar() || right->second.Scalar() != *provider) return false;
        } else if (!same(left->second, right->second)) {
          return false;
        }
      }
      return true;
    }
    return true;
  }
};

// Every speaker entry of the tree, in order; a speaker entry's inside is not searched.
void collect_speaker_entries(const YAML::Node& node, std::vector<YAML::Node>& found, WalkBudget& budget) {
  if (!budget.enter()) return;
  if (is_speaker_entry(node)) {
    found.push_back(node);
  } else if (node.IsSequence()) {
    for (const auto& item : node) collect_speaker_entries(item, found, budget);
  } else if (node.IsMap()) {
    for (const auto& pair : node) collect_speaker_entries(pair.second, found, budget);
  }
  budget.leave();
}

// The keys of a speaker entry other than its id: "name" for the entry's own, "config.name"
// for those of its "config" mapping. None when a key appears twice.
using EntryKeys = std::map<std::string, YAML::Node>;

std::optional<EntryKeys> entry_keys(const YAML::Node& entry) {
  EntryKeys keys;
  const auto add = [&keys](const std::string& path, const YAML::Node& value) {
    return keys.emplace(path, value).second;
  };
  for (const auto& pair : entry) {
    const std::string key = scalar_text(pair.first);
    if (key == "id") continue;
    if (key == "config" && pair.second.IsMap()) {
      for (const auto& child : pair.second) {
        if (!add("config." + scalar_text(child.first), child.second)) return std::nullopt;
      }
    } else if (!add(key, pair.second)) {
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
  EntryKeys merged;  ///< the keys of every entry, a later entry's over an earlier one's; nulls left out
  bool duplicate_key = false;
};

SpeakerEntries speaker_entries(const Document& document, WalkBudget& budget) {
  SpeakerEntries speaker;
  std::vector<YAML::Node> found;
  collect_speaker_entries(document.node, found, budget);
  for (const auto& entry : found) {
    auto keys = entry_keys(entry);
    if (!keys) {
      speaker.duplicate_key = true;
      continue;
    }
    for (const auto& [path, value] : *keys) {
      if (!value.IsNull()) speaker.merged[path] = value;
    }
    speaker.entries.push_back(std::move(*keys));
  }
  return speaker;
}

const core::Failure kTooComplex{"内容过于复杂，无法核对"};

core::Status parsed_both(const Document& before, const Document& after) {
  if (before.error) return core::fail("修改前的内容不是有效的 YAML（" + *before.error + "）");
  if (after.error) return core::fail("修改后的内容不是有效的 YAML（" + *after.error + "）");
  if (before.too_complex || after.too_complex) return kTooComplex;
  return core::ok_status();
}

// The document after the edit without the plugin list that the edit added: a top-level
// "plugins" key that `before` lacks, holding speaker entries only. Otherwise `after` itself.
YAML::Node without_added_plugin_list(const YAML::Node& before, const YAML::Node& after) {
  constexpr std::string_view kPlugins = "plugins";
  if (!before.IsMap() || !after.IsMap()) return after;
  for (const auto& pair : before) {
    if (scalar_text(pair.first) == kPlugins) return after;
  }
  YAML::Node rest(YAML::NodeType::Map);
  bool added = false;
  for (const auto& pair : after) {
    if (!added && scalar_text(pair.first) == kPlugins && pair.second.IsSequence() && only_speaker_entries(pair.second)) {
      added = true;
    } else {
      rest.force_insert(pair.first, pair.second);
    }
  }
  return added ? rest : after;
}

}  // namespace

core::Status check_speaker_edit(std::string_view before_text, std::string_view after_text,
                                const std::vector<SpeakerSetting>& settings) {
  const Document before = parse(before_text), after = parse(after_text);
  if (auto parsed = parsed_both(before, after); !parsed.ok()) return parsed;

  WalkBudget budget;
  const SpeakerEntries old_speaker = speaker_entries(before, budget);
  const SpeakerEntries new_speaker = speaker_entries(after, budget);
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
    if (found == holder->end() || !found->second.IsScalar() || !same_scalar(found->second.Scalar(), setting.value)) {
      return core::fail("修改后 xiaoai-notify 条目的 " + setting.key + " 不是 " + setting.value);
    }
  }

  Comparison comparison;
  if (!comparison.same(before.node, without_added_plugin_list(before.node, after.node))) {
    return comparison.budget.spent ? kTooComplex : core::fail("修改会改动 xiaoai-notify 以外的条目或配置");
  }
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
  const Document before = parse(before_text), after = parse(after_text);
  if (auto parsed = parsed_both(before, after); !parsed.ok()) return parsed;
  Comparison comparison;
  comparison.skip_speakers = false;
  comparison.provider = std::string(provider);
  if (!comparison.same(before.node, after.node)) {
    return comparison.budget.spent ? kTooComplex : core::fail("修改会改动 searchProvider 以外的配置");
  }
  if (comparison.providers_seen == 0) return core::fail("修改后没有 searchProvider 键");
  return core::ok_status();
}

}  // namespace accounts
