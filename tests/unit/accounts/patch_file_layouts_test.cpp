// The patch-file edits on the layouts that YAML writers produce: each edit's result is read
// with a YAML parser and compared, entry by entry and key by key, with the file before it.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>
#include <yaml.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "accounts/patch_file_check.h"
#include "accounts/patch_file_edits.h"

namespace {

// The edits' results as text: a refusal as "REFUSED:" and its cause.
std::string layouts_shown(const core::Result<std::string>& result) { return result.ok() ? *result : "REFUSED:" + result.error(); }
std::string layouts_turn_end(std::string_view text, std::string_view mode) { return layouts_shown(accounts::write_turn_end_mode(text, mode)); }
std::string layouts_pacing(std::string_view text, const accounts::XiaoaiPacing& pacing) { return layouts_shown(accounts::write_pacing(text, pacing)); }
std::string layouts_mode(std::string_view text) { return layouts_shown(accounts::read_turn_end_mode(text)); }

using accounts::XiaoaiPacing;
using Config = std::map<std::string, std::string>;

const XiaoaiPacing kPacing{1000, 300, 20000, 200};
const Config kPacingConfig = {{"chunkLimit", "300"}, {"msPerChar", "200"}, {"chunkIntervalMs", "1000"},
                              {"chunkPauseCapMs", "20000"}};

// The tree as the agent server reads it: each "<<" key of a mapping (a mapping, or a sequence
// of them, usually aliases) gives the keys that the mapping does not hold itself, an earlier
// merged mapping's over a later one's.
YAML::Node resolved(const YAML::Node& node) {
  if (node.IsSequence()) {
    YAML::Node out(YAML::NodeType::Sequence);
    for (const auto& item : node) out.push_back(resolved(item));
    return out;
  }
  if (!node.IsMap()) return node;
  std::map<std::string, YAML::Node> own;
  std::vector<std::string> order;
  std::vector<YAML::Node> merged;
  for (const auto& pair : node) {
    const std::string key = pair.first.as<std::string>();
    if (key == "<<" && pair.second.IsMap()) {
      merged.push_back(pair.second);
    } else if (key == "<<" && pair.second.IsSequence()) {
      for (const auto& item : pair.second) merged.push_back(item);
    } else {
      order.push_back(key);
      own[key] = resolved(pair.second);
    }
  }
  for (const auto& source : merged) {
    for (const auto& pair : resolved(source)) {
      const std::string key = pair.first.as<std::string>();
      if (own.emplace(key, pair.second).second) order.push_back(key);
    }
  }
  std::sort(order.begin(), order.end());
  YAML::Node out(YAML::NodeType::Map);
  for (const auto& key : order) out[key] = own[key];
  return out;
}

// What a strict reader finds wrong with the text: not one document of YAML (with nothing after
// its top node), or a mapping that holds a key twice. Read by the reference parser's own loader.
std::optional<std::string> strict_fault(const std::string& text) {
  yaml_parser_t parser;
  yaml_parser_initialize(&parser);
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  std::optional<std::string> fault;
  yaml_document_t document;
  if (!yaml_parser_load(&parser, &document)) {
    fault = std::string("no YAML: ") + parser.problem;
  } else {
    for (yaml_node_t* node = document.nodes.start; node < document.nodes.top && !fault; ++node) {
      if (node->type != YAML_MAPPING_NODE) continue;
      std::set<std::string> keys;
      for (auto* pair = node->data.mapping.pairs.start; pair < node->data.mapping.pairs.top; ++pair) {
        const yaml_node_t* key = yaml_document_get_node(&document, pair->key);
        if (key->type != YAML_SCALAR_NODE) continue;
        const std::string name(reinterpret_cast<const char*>(key->data.scalar.value), key->data.scalar.length);
        if (!keys.insert(name).second) fault = "the key " + name + " twice";
      }
    }
    yaml_document_delete(&document);
    yaml_document_t second;
    if (!fault && !yaml_parser_load(&parser, &second)) {
      fault = std::string("no YAML after the first document: ") + parser.problem;
    } else if (!fault) {
      if (yaml_document_get_root_node(&second) != nullptr) fault = "a second document";
      yaml_document_delete(&second);
    }
  }
  yaml_parser_delete(&parser);
  return fault;
}

std::string dump(const YAML::Node& node) {
  YAML::Emitter out;
  out << node;
  return out.c_str();
}

// The comment lines of a text, trimmed, but those this program writes above its own entries.
std::vector<std::string> user_comment_lines(const std::string& text) {
  std::vector<std::string> comments;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    line.erase(0, line.find_first_not_of(" \t"));
    if (line.starts_with("#") && !accounts::is_own_comment_line(line)) comments.push_back(line);
  }
  return comments;
}

bool is_speaker(const YAML::Node& entry) { return entry.IsMap() && entry["id"] && entry["id"].as<std::string>() == "xiaoai-notify"; }

// The plugin entries: the "plugins" list, or the document itself when it is the list.
YAML::Node plugin_list(const YAML::Node& root) { return root.IsSequence() ? root : root["plugins"]; }

// Compares the edited text with the text before: every top-level key but the plugin list as it
// was, the other entries as they were and in their order, one speaker entry holding `config`,
// and every other key of the old speaker entry (of the entry and of its config) kept.
void expect_edit_kept_the_rest(const std::string& before, const std::string& after, const Config& config) {
  ASSERT_EQ(strict_fault(after), std::nullopt) << "the edit left a file that a strict reader refuses:\n" << after;
  YAML::Node old_root, new_root;
  ASSERT_NO_THROW(old_root = resolved(YAML::Load(before))) << before;
  ASSERT_NO_THROW(new_root = resolved(YAML::Load(after))) << "the edit left a file that does not parse:\n" << after;
  EXPECT_EQ(user_comment_lines(after), user_comment_lines(before)) << "the user's comments are kept:\n" << after;
  if (old_root.IsMap()) {
    EXPECT_TRUE(new_root.IsMap()) << after;
    // A file without a plugin list gets one.
    EXPECT_EQ(new_root.size(), old_root.size() + (old_root["plugins"] ? 0 : 1)) << after;
    for (const auto& pair : old_root) {
      const std::string key = pair.first.as<std::string>();
      ASSERT_TRUE(new_root[key]) << "lost the top-level key " << key << ":\n" << after;
      if (key != "plugins") {
        EXPECT_EQ(dump(new_root[key]), dump(pair.second)) << key << ":\n" << after;
      }
    }
  }
  std::vector<std::string> old_others, new_others;
  std::optional<YAML::Node> old_entry, new_entry;
  int speakers = 0;
  for (const auto& entry : plugin_list(old_root)) {
    if (is_speaker(entry)) {
      old_entry.emplace(entry);
    } else {
      old_others.push_back(dump(entry));
    }
  }
  for (const auto& entry : plugin_list(new_root)) {
    if (is_speaker(entry)) {
      new_entry.emplace(entry);
      ++speakers;
    } else {
      new_others.push_back(dump(entry));
    }
  }
  EXPECT_EQ(new_others, old_others) << after;
  ASSERT_EQ(speakers, 1) << after;
  const YAML::Node new_speaker = *new_entry;
  for (const auto& [key, value] : config) {
    ASSERT_TRUE(new_speaker["config"][key]) << key << ":\n" << after;
    EXPECT_EQ(new_speaker["config"][key].as<std::string>(), value) << key << ":\n" << after;
  }
  if (!old_entry) return;
  const YAML::Node old_speaker = *old_entry;
  for (const auto& pair : old_speaker) {
    const std::string key = pair.first.as<std::string>();
    if (key == "config") continue;
    EXPECT_EQ(dump(new_speaker[key]), dump(pair.second)) << "the speaker's " << key << ":\n" << after;
  }
  for (const auto& pair : old_speaker["config"]) {
    const std::string key = pair.first.as<std::string>();
    if (config.count(key)) continue;
    EXPECT_EQ(dump(new_speaker["config"][key]), dump(pair.second)) << "the speaker's config." << key << ":\n" << after;
  }
}

struct Edit {
  std::string name;
  std::function<std::string(const std::string&)> run;
  std::vector<accounts::SpeakerSetting> settings;
};

Edit turn_end(const std::string& mode) {
  return {"xiaoai_turnend_set " + mode, [mode](const std::string& text) { return layouts_turn_end(text, mode); },
          {{"turnEndMode", mode}}};
}

Edit pacing() {
  std::vector<accounts::SpeakerSetting> settings;
  for (const auto& [key, value] : kPacingConfig) settings.push_back({key, value});
  return {"xiaoai_pacing_set", [](const std::string& text) { return layouts_pacing(text, kPacing); }, settings};
}

Config with_pacing(Config config) {
  config.insert(kPacingConfig.begin(), kPacingConfig.end());
  return config;
}

const std::string kIndentedList =
    "tools:\n"
    "  webSearch:\n"
    "    searchProvider: deepseek-official\n"
    "plugins:\n"
    "  - id: memory\n"
    "    config:\n"
    "      maxItems: 200\n"
    "  - id: tts\n"
    "    apiKeyRef: TTS_KEY\n";

const std::string kIndentedSpeaker =
    "plugins:\n"
    "  - id: xiaoai-notify\n"
    "    config:\n"
    "      turnEndMode: full\n"
    "      excerptLimit: 200\n"
    "  - id: memory\n"
    "    config:\n"
    "      maxItems: 200\n"
    "# 7) 搜索\n"
    "search:\n"
    "  searchProvider: deepseek-official\n";

const std::string kListInsideTheSpeaker =
    "plugins:\n"
    "- id: xiaoai-notify\n"
    "  devices:\n"
    "  - id: abc123\n"
    "    name: 客厅\n"
    "  config:\n"
    "    turnEndMode: notice\n"
    "    excerptLimit: 300\n"
    "- id: memory\n"
    "  config:\n"
    "    maxItems: 200\n";

const std::string kOtherSpeakerKeys =
    "plugins:\n"
    "- id: xiaoai-notify\n"
    "  enabled: true\n"
    "  speakerName: 客厅\n"
    "  config:\n"
    "    volume: 40\n"
    "    turnEndMode: excerpt\n"
    "    excerptLimit: 300  # longer\n";

const std::string kCommentNamesTheSpeaker =
    "plugins:\n"
    "- id: tts   # replaces xiaoai-notify\n"
    "  apiKeyRef: TTS_KEY\n"
    "  config:\n"
    "    turnEndMode: keep\n"
    "- id: xiaoai-notify\n"
    "  config:\n"
    "    turnEndMode: full\n";

// No plugin list yet: a search section alone, an empty list, a list key without items.
const std::string kSearchOnly = "search:\n  searchProvider: deepseek-official\n";
const std::string kEmptyList = "plugins: []\nsearch:\n  searchProvider: deepseek-official\n";
const std::string kListWithoutItems = "# 插件\nplugins:  # none yet\n\nsearch:\n  searchProvider: deepseek-official\n";
const std::string kNullList = "plugins: ~  # none yet\nsearch:\n  searchProvider: deepseek-official\n";
// A document closed by its end marker, a comment after it.
const std::string kEndedDocument = "---\nsearch:\n  searchProvider: deepseek-official\n...\n# the end\n";
// A document that holds nothing yet.
const std::string kEmptyDocument = "--- # 配置\n# nothing yet\n";

// The config's keys four blanks deeper than the "config:" line.
const std::string kDeepConfig =
    "plugins:\n"
    "  - id: xiaoai-notify\n"
    "    config:\n"
    "        turnEndMode: notice\n"
    "        excerptLimit: 200\n"
    "        chunkLimit: 300\n"
    "  - id: memory\n";

// Comment lines after the speaker entry at the end of the file.
const std::string kCommentsAtTheEnd =
    "plugins:\n"
    "- id: memory\n"
    "- id: xiaoai-notify\n"
    "  config:\n"
    "    turnEndMode: excerpt\n"
    "    excerptLimit: 150\n"
    "\n"
    "# disabled plugins:\n"
    "# - id: tts\n"
    "#   apiKeyRef: TTS_KEY\n";

// Values that a merge key gives the speaker entry's config.
const std::string kMergedPacing =
    "x-pacing: &pacing\n"
    "  chunkLimit: 250\n"
    "  msPerChar: 150\n"
    "plugins:\n"
    "- id: xiaoai-notify\n"
    "  config:\n"
    "    <<: *pacing\n"
    "    turnEndMode: notice\n";
const std::string kMergedTurnEnd =
    "x-defaults: &defaults\n"
    "  turnEndMode: full\n"
    "  excerptLimit: 300\n"
    "plugins:\n"
    "- id: xiaoai-notify\n"
    "  config:\n"
    "    <<: *defaults\n";

// A config written on one line: a flow mapping, an empty one, nothing.
const std::string kOneLineConfig =
    "plugins:\n"
    "- id: memory\n"
    "- id: xiaoai-notify\n"
    "  config: {volume: 40, turnEndMode: excerpt, greet: [hi, \"a, b\"]}  # 音量\n"
    "search:\n"
    "  searchProvider: deepseek-official\n";
const std::string kEmptyOneLineConfig = "plugins:\n- id: xiaoai-notify\n  config: {}\n- id: memory\n";
const std::string kNullConfig = "plugins:\n- id: xiaoai-notify\n  enabled: true\n  config: ~\n";
// The config on the item's own line, the id after it.
const std::string kConfigOnTheDashLine = "plugins:\n- config: {turnEndMode: off, excerptLimit: 80}\n  id: xiaoai-notify\n";

// The profile as the list of entries, three blanks after each dash.
const std::string kWideItems =
    "-   id: memory\n"
    "    config:\n"
    "        maxItems: 200\n"
    "-   id: xiaoai-notify\n"
    "    config:\n"
    "        turnEndMode: off\n"
    "        chunkLimit: 250\n";
const std::string kTwoBlankItems =
    "plugins:\n"
    "-  id: xiaoai-notify\n"
    "   config:\n"
    "     turnEndMode: full\n"
    "     excerptLimit: 60\n"
    "-  id: memory\n";
// A dash on a line of its own, the entry's keys below it.
const std::string kDashAlone =
    "plugins:\n"
    "-\n"
    "  id: memory\n"
    "# 小爱\n"
    "-\n"
    "  id: xiaoai-notify\n"
    "  config:\n"
    "    turnEndMode: notice\n"
    "    msPerChar: 100\n";
// The id after the entry's other keys.
const std::string kIdNotFirst =
    "plugins:\n"
    "- config:\n"
    "    turnEndMode: off\n"
    "    excerptLimit: 90\n"
    "  id: xiaoai-notify\n"
    "  enabled: true\n"
    "- id: memory\n";

const std::string kFlowEntry = "plugins:\n- {id: xiaoai-notify, config: {turnEndMode: off}}\n";
const std::string kAnchoredConfig = "plugins:\n- id: xiaoai-notify\n  config: &c {volume: 40}\n";
const std::string kTwoLineConfig = "plugins:\n- id: xiaoai-notify\n  config: {turnEndMode: off,\n    volume: 40}\n";
const std::string kKeyInABlockText =
    "- id: xiaoai-notify\n  config:\n    turnEndMode: off\n    greeting: |\n      turnEndMode: not a key\n";

const std::string kByteOrderMark = "\xEF\xBB\xBF";
const std::string kMarkedSpeaker = kByteOrderMark + "- id: xiaoai-notify\n  config:\n    turnEndMode: off\n    excerptLimit: 90\n";

TEST(PatchFileLayouts, EachEditKeepsWhatItDoesNotSet) {
  struct Case {
    std::string file;
    Edit edit;
    Config config;  ///< what the speaker entry's config holds afterwards
  } cases[] = {
      {kIndentedList, turn_end("notice"), {{"turnEndMode", "notice"}, {"excerptLimit", "120"}}},
      {kIndentedList, pacing(), with_pacing({{"turnEndMode", "off"}, {"excerptLimit", "120"}})},
      {kIndentedSpeaker, turn_end("excerpt"), {{"turnEndMode", "excerpt"}, {"excerptLimit", "200"}}},
      {kIndentedSpeaker, pacing(), with_pacing({{"turnEndMode", "full"}, {"excerptLimit", "200"}})},
      {kListInsideTheSpeaker, pacing(), with_pacing({{"turnEndMode", "notice"}, {"excerptLimit", "300"}})},
      {kListInsideTheSpeaker, turn_end("full"), {{"turnEndMode", "full"}, {"excerptLimit", "300"}}},
      {kOtherSpeakerKeys, pacing(), with_pacing({{"turnEndMode", "excerpt"}, {"excerptLimit", "300"}})},
      {kCommentNamesTheSpeaker, pacing(), with_pacing({{"turnEndMode", "full"}, {"excerptLimit", "120"}})},
      {kCommentNamesTheSpeaker, turn_end("notice"), {{"turnEndMode", "notice"}}},
      {kMarkedSpeaker, turn_end("full"), {{"turnEndMode", "full"}, {"excerptLimit", "90"}}},
      {kMarkedSpeaker, pacing(), with_pacing({{"turnEndMode", "off"}, {"excerptLimit", "90"}})},
      {kSearchOnly, turn_end("notice"), {{"turnEndMode", "notice"}, {"excerptLimit", "120"}}},
      {kSearchOnly, pacing(), with_pacing({{"turnEndMode", "off"}, {"excerptLimit", "120"}})},
      {kEmptyList, turn_end("full"), {{"turnEndMode", "full"}, {"excerptLimit", "120"}}},
      {kEmptyList, pacing(), with_pacing({{"turnEndMode", "off"}, {"excerptLimit", "120"}})},
      {kListWithoutItems, turn_end("excerpt"), {{"turnEndMode", "excerpt"}, {"excerptLimit", "120"}}},
      {kListWithoutItems, pacing(), with_pacing({{"turnEndMode", "off"}, {"excerptLimit", "120"}})},
      {kNullList, turn_end("full"), {{"turnEndMode", "full"}, {"excerptLimit", "120"}}},
      {kNullList, pacing(), with_pacing({{"turnEndMode", "off"}, {"excerptLimit", "120"}})},
      {kEndedDocument, turn_end("notice"), {{"turnEndMode", "notice"}, {"excerptLimit", "120"}}},
      {kEndedDocument, pacing(), with_pacing({{"turnEndMode", "off"}, {"excerptLimit", "120"}})},
      {kEmptyDocument, turn_end("excerpt"), {{"turnEndMode", "excerpt"}, {"excerptLimit", "120"}}},
      {kEmptyDocument, pacing(), with_pacing({{"turnEndMode", "off"}, {"excerptLimit", "120"}})},
      {kDeepConfig, turn_end("full"), {{"turnEndMode", "full"}, {"excerptLimit", "200"}, {"chunkLimit", "300"}}},
      {kDeepConfig, pacing(), with_pacing({{"turnEndMode", "notice"}, {"excerptLimit", "200"}})},
      {kCommentsAtTheEnd, pacing(), with_pacing({{"turnEndMode", "excerpt"}, {"excerptLimit", "150"}})},
      {kCommentsAtTheEnd, turn_end("off"), {{"turnEndMode", "off"}, {"excerptLimit", "150"}}},
      {kMergedPacing, turn_end("off"), {{"turnEndMode", "off"}, {"chunkLimit", "250"}, {"msPerChar", "150"}}},
      {kOneLineConfig, turn_end("full"), {{"turnEndMode", "full"}, {"volume", "40"}}},
      {kOneLineConfig, pacing(), with_pacing({{"turnEndMode", "excerpt"}, {"excerptLimit", "120"}, {"volume", "40"}})},
      {kEmptyOneLineConfig, pacing(), with_pacing({{"turnEndMode", "off"}, {"excerptLimit", "120"}})},
      {kNullConfig, pacing(), with_pacing({{"turnEndMode", "off"}, {"excerptLimit", "120"}})},
      {kConfigOnTheDashLine, turn_end("notice"), {{"turnEndMode", "notice"}, {"excerptLimit", "80"}}},
      {kConfigOnTheDashLine, pacing(), with_pacing({{"turnEndMode", "off"}, {"excerptLimit", "80"}})},
      // The mode it already has, as the account page sends it when nothing was changed.
      {kWideItems, turn_end("off"), {{"turnEndMode", "off"}, {"chunkLimit", "250"}}},
      {kWideItems, pacing(), with_pacing({{"turnEndMode", "off"}, {"excerptLimit", "120"}})},
      {kTwoBlankItems, turn_end("notice"), {{"turnEndMode", "notice"}, {"excerptLimit", "60"}}},
      {kTwoBlankItems, pacing(), with_pacing({{"turnEndMode", "full"}, {"excerptLimit", "60"}})},
      {kDashAlone, turn_end("full"), {{"turnEndMode", "full"}, {"msPerChar", "100"}}},
      {kDashAlone, pacing(), with_pacing({{"turnEndMode", "notice"}, {"excerptLimit", "120"}})},
      {kIdNotFirst, turn_end("full"), {{"turnEndMode", "full"}, {"excerptLimit", "90"}}},
      {kIdNotFirst, pacing(), with_pacing({{"turnEndMode", "off"}, {"excerptLimit", "90"}})},
      // Flow mappings, one line or more, anchored; merged values; a block text with a line like a key's.
      {kFlowEntry, turn_end("full"), {{"turnEndMode", "full"}}},
      {kFlowEntry, pacing(), with_pacing({{"turnEndMode", "off"}, {"excerptLimit", "120"}})},
      {kAnchoredConfig, turn_end("full"), {{"turnEndMode", "full"}, {"volume", "40"}}},
      {kTwoLineConfig, turn_end("full"), {{"turnEndMode", "full"}, {"volume", "40"}}},
      {kMergedTurnEnd, turn_end("notice"), {{"turnEndMode", "notice"}, {"excerptLimit", "300"}}},
      {kMergedTurnEnd, pacing(), with_pacing({{"turnEndMode", "full"}, {"excerptLimit", "300"}})},
      {kKeyInABlockText, turn_end("full"), {{"turnEndMode", "full"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edit.name + " on\n" + c.file);
    const std::string written = c.edit.run(c.file);
    expect_edit_kept_the_rest(c.file, written, c.config);
    EXPECT_EQ(written.starts_with(kByteOrderMark), c.file.starts_with(kByteOrderMark)) << "the byte order mark is kept";
    EXPECT_TRUE(accounts::check_speaker_edit(c.file, written, c.edit.settings).ok())
        << accounts::check_speaker_edit(c.file, written, c.edit.settings).error();
    // What the reading commands answer is what the edit wrote.
    EXPECT_EQ(layouts_mode(written), c.config.at("turnEndMode"));
    EXPECT_EQ(accounts::read_pacing(written).value(), c.edit.name == "xiaoai_pacing_set" ? kPacing : accounts::read_pacing(c.file).value());
    EXPECT_EQ(c.edit.run(written), written) << "a second edit changes nothing";
  }
}

TEST(PatchFileLayouts, TheReadersTakeTheSpeakerEntryByItsIdAndValuesWithoutComments) {
  EXPECT_EQ(layouts_mode(kCommentNamesTheSpeaker), "full");
  EXPECT_EQ(layouts_mode(kMarkedSpeaker), "off");
  EXPECT_EQ(layouts_mode("- id: xiaoai-notify\n  config:\n    turnEndMode: notice   # 完成通知\n"), "notice");
  EXPECT_EQ(accounts::read_pacing(kByteOrderMark + "- id: xiaoai-notify\n  config:\n    chunkLimit: 300  # 字\n").value().chunk_limit, 300);
  EXPECT_EQ(accounts::read_pacing("- id: tts  # not xiaoai-notify\n  config:\n    chunkLimit: 300\n").value().chunk_limit, 180);
  EXPECT_EQ(accounts::read_search_provider(kByteOrderMark + "web:\n  searchProvider: zhipu-official # 智谱\n").value(), "zhipu-official");

  const auto written = accounts::write_search_provider(kByteOrderMark + "web:\n  searchProvider: x  # old\n", "zhipu-official");
  EXPECT_EQ(written, kByteOrderMark + "web:\n  searchProvider: zhipu-official  # old\n");
}

// The readers find the entries that the edits write into, in every layout they take.
TEST(PatchFileLayouts, TheReadersFindTheEntriesTheEditsWriteInto) {
  struct Case {
    std::string file;
    std::string mode;
    XiaoaiPacing pacing;
  } cases[] = {
      {kWideItems, "off", {1200, 250, 28000, 240}},
      {kTwoBlankItems, "full", {}},
      {kDashAlone, "notice", {1200, 180, 28000, 100}},
      {kIdNotFirst, "off", {}},
      {kOneLineConfig, "excerpt", {}},
      {"plugins:\n- id: xiaoai-notify\n  config: {chunkLimit: 300, turnEndMode: full, msPerChar: 90}\n", "full",
       {1200, 300, 28000, 90}},
      {"plugins:\n- config: {chunkIntervalMs: 10}\n  id: xiaoai-notify\n", "off", {10, 180, 28000, 240}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(layouts_mode(c.file), c.mode) << c.file;
    EXPECT_EQ(accounts::read_pacing(c.file).value(), c.pacing) << c.file;
  }
}

// A turn-end edit of a speaker entry without a mode adds the short entry after it: the result
// still reads strictly, with one config an entry.
TEST(PatchFileLayouts, ATurnEndEditOfAnEntryWithoutAModeAddsOne) {
  for (const std::string& file : {kEmptyOneLineConfig, kNullConfig, std::string("plugins:\n- id: xiaoai-notify\n  config: {volume: 40}\n")}) {
    const std::string written = layouts_turn_end(file, "full");
    EXPECT_EQ(strict_fault(written), std::nullopt) << written;
    EXPECT_TRUE(accounts::check_speaker_edit(file, written, {{"turnEndMode", "full"}}).ok())
        << accounts::check_speaker_edit(file, written, {{"turnEndMode", "full"}}).error() << "\n" << written;
    EXPECT_EQ(layouts_mode(written), "full") << written;
  }
}

// Layouts that the line edits cannot handle: the check refuses the result.
TEST(PatchFileLayouts, TheCheckRefusesWhatTheEditCannotHandle) {
  struct Case {
    std::string file;
    Edit edit;
    std::string reason;
  } cases[] = {
      {"plugins:\n  - id: memory\n   broken: [\n", turn_end("full"), "修改前的内容不是有效的 YAML"},
      // Read strictly: text after the top list, a key twice at any depth, a second document.
      {"- id: memory\nplugins:\n- id: xiaoai-notify\n  config:\n    turnEndMode: off\n", turn_end("off"),
       "修改前的内容不是有效的 YAML（第 2 行第 1 列："},
      {"plugins:\n- id: xiaoai-notify\n  config:\n    turnEndMode: off\n    volume: 1\n    volume: 2\n", pacing(),
       "修改前的内容不是有效的 YAML（第 6 行：键 volume 重复）"},
      {"a: 1\n---\nplugins: []\n", turn_end("full"), "修改前的内容不是有效的 YAML（第 2 行：第二个 YAML 文档"},
      // A top node that is neither a mapping nor the list of entries.
      {"这是一段说明\n", turn_end("full"), "文件的顶层不是映射（键: 值）或列表"},
      {"\"plugins\"\n", pacing(), "文件的顶层不是映射（键: 值）或列表"},
      // A config that is an alias: its keys stand elsewhere, for other readers too.
      {"x: &c {volume: 40}\nplugins:\n- id: xiaoai-notify\n  config: *c\n", pacing(),
       "xiaoai-notify 条目的 config 是别名（第 4 行）"},
      {"plugins:\n- id: xiaoai-notify\n  config: [a, b]\n", turn_end("full"), "xiaoai-notify 条目的 config 不是映射（第 3 行）"},
      {"plugins:\n- id: xiaoai-notify\n  config:\n    turnEndMode: [a]\n", turn_end("full"),
       "xiaoai-notify 条目的 config.turnEndMode 不是单个值（第 4 行）"},
      // What the program cannot place: a plugin list on one line, a plugins key that is no list,
      // a second speaker entry with a key the first lacks.
      {"plugins: [{id: memory}]\n", pacing(), "插件列表写在一行里（第 1 行），无法添加 xiaoai-notify 条目"},
      {"plugins: none\n", turn_end("full"), "plugins 不是列表（第 1 行）"},
      {"plugins:\n- id: xiaoai-notify\n- id: xiaoai-notify\n  volume: 3\n", pacing(),
       "有多个 xiaoai-notify 条目，第 3 行的条目含 volume，无法合并"},
      // Larger than any hand-written file: refused before it is read as YAML.
      {"plugins:\n- id: xiaoai-notify\n  config:\n    turnEndMode: off\n" + std::string(1024 * 1024, '#') + "\n",
       turn_end("full"), "文件超过 1 MiB"},
  };
  for (const auto& c : cases) {
    // The edit names the cause it found; what it lets through, the check refuses.
    const std::string written = c.edit.run(c.file);
    const auto check = accounts::check_speaker_edit(c.file, written, c.edit.settings);
    const std::string reason = written.starts_with("REFUSED:") ? written.substr(8) : check.ok() ? "" : check.error();
    EXPECT_TRUE(reason.starts_with(c.reason)) << c.edit.name << " on\n" << c.file << "\n" << (reason.empty() ? written : reason);
  }
  // The check reads the result as strictly: a second config of the entry, text after the list.
  const std::string speaker = "plugins:\n- id: xiaoai-notify\n  config:\n    turnEndMode: off\n";
  EXPECT_EQ(accounts::check_speaker_edit(speaker, speaker + "  config: {volume: 40}\n", {{"turnEndMode", "off"}}).error(),
            "修改后的内容不是有效的 YAML（键 config 重复），这种写法无法自动修改");
  EXPECT_TRUE(accounts::check_speaker_edit("- id: m\n", "- id: m\nplugins:\n- id: xiaoai-notify\n  config:\n    turnEndMode: off\n",
                                           {{"turnEndMode", "off"}})
                  .error()
                  .starts_with("修改后的内容不是有效的 YAML（did not find expected '-' indicator）"));

  // The check itself: a lost entry, a changed top-level key, a lost key of the speaker entry.
  const std::string base = "a: 1\nplugins:\n- id: m\n- id: xiaoai-notify\n  on: true\n  config:\n    turnEndMode: off\n";
  const std::vector<accounts::SpeakerSetting> mode = {{"turnEndMode", "full"}};
  const auto refused = [&](const std::string& after) { return accounts::check_speaker_edit(base, after, mode).error(); };
  EXPECT_EQ(refused("a: 1\nplugins:\n- id: xiaoai-notify\n  on: true\n  config:\n    turnEndMode: full\n"),
            "修改会改动 xiaoai-notify 以外的条目或配置");
  EXPECT_EQ(refused("a: 2\nplugins:\n- id: m\n- id: xiaoai-notify\n  on: true\n  config:\n    turnEndMode: full\n"),
            "修改会改动 xiaoai-notify 以外的条目或配置");
  EXPECT_EQ(refused("a: 1\nplugins:\n- id: m\n- id: xiaoai-notify\n  config:\n    turnEndMode: full\n"),
            "修改会改动 xiaoai-notify 条目的 on");
  EXPECT_EQ(refused("a: 1\nplugins:\n- id: m\n- id: xiaoai-notify\n  on: true\n  config:\n    turnEndMode: notice\n"),
            "修改后 xiaoai-notify 条目的 turnEndMode 不是 full");
  EXPECT_TRUE(accounts::check_speaker_edit(base, base, {{"turnEndMode", "off"}}).ok());

  // Values are compared as read, merge keys resolved: the entry's own keys over merged ones, an
  // earlier merged mapping's over a later one's.
  const std::string merged = "d: &d {on: true}\ne: &e {on: false, size: 2}\n"
                             "plugins:\n- id: xiaoai-notify\n  <<: [*d, *e]\n  config:\n    turnEndMode: off\n";
  const auto merged_check = [&](const std::string& after) { return accounts::check_speaker_edit(merged, after, mode); };
  EXPECT_TRUE(merged_check("d: &d {on: true}\ne: &e {on: false, size: 2}\n"
                           "plugins:\n- id: xiaoai-notify\n  on: true\n  size: 2\n  config:\n    turnEndMode: full\n")
                  .ok());
  EXPECT_EQ(merged_check("d: &d {on: true}\ne: &e {on: false, size: 2}\n"
                         "plugins:\n- id: xiaoai-notify\n  <<: [*e, *d]\n  config:\n    turnEndMode: full\n")
                .error(),
            "修改会改动 xiaoai-notify 条目的 on");
  EXPECT_EQ(merged_check("d: &d {on: true}\ne: &e {on: false, size: 2}\n"
                         "plugins:\n- id: xiaoai-notify\n  '<<': [*d, *e]\n  config:\n    turnEndMode: full\n")
                .error(),
            "修改会改动 xiaoai-notify 条目的 on")
      << "a quoted \"<<\" is an ordinary key";

  // A plugin list that the edit adds holds the speaker entry alone.
  const std::string no_list = "a: 1\n";
  EXPECT_TRUE(accounts::check_speaker_edit(no_list, "a: 1\nplugins:\n- id: xiaoai-notify\n  config:\n    turnEndMode: full\n", mode).ok());
  EXPECT_EQ(accounts::check_speaker_edit(no_list, "a: 1\nplugins:\n- id: m\n- id: xiaoai-notify\n  config:\n    turnEndMode: full\n", mode)
                .error(),
            "修改会改动 xiaoai-notify 以外的条目或配置");
  // An entry in another list is no speaker entry: the list changed, and no entry holds the setting.
  EXPECT_EQ(accounts::check_speaker_edit(no_list, "a: 1\nb:\n- id: xiaoai-notify\n  config:\n    turnEndMode: full\n", mode).error(),
            "修改后有 0 个 xiaoai-notify 条目含本程序的设置，应为 1 个");
  EXPECT_EQ(accounts::check_speaker_edit("mcpServers:\n- id: fs\n", "mcpServers:\n- id: fs\n- id: xiaoai-notify\n  config:\n    turnEndMode: full\n"
                                         "plugins:\n- id: xiaoai-notify\n  config:\n    turnEndMode: full\n", mode)
                .error(),
            "修改会改动 xiaoai-notify 以外的条目或配置");

  EXPECT_TRUE(accounts::check_search_provider_edit("web:\n  searchProvider: x\n", "web:\n  searchProvider: y\n", "y").ok());
  EXPECT_EQ(accounts::check_search_provider_edit("web:\n  searchProvider: x\nz: 1\n", "web:\n  searchProvider: y\n", "y").error(),
            "修改会改动 searchProvider 以外的配置");
  EXPECT_EQ(accounts::check_search_provider_edit("note: |\n  searchProvider: x\n", "note: |\n  searchProvider: y\n", "y").error(),
            "修改会改动 searchProvider 以外的配置");
}

}  // namespace
