// The profile patch file's keys and values found as YAML reads the file: each edit's result is
// compared byte for byte with what it should be (the old text, plus exactly the change, every
// comment kept), and passes the check; the readers answer values as YAML reads them.
#include <gtest/gtest.h>

#include <string>

#include "accounts/patch_file_check.h"
#include "accounts/patch_file_edits.h"
#include "core/result.h"

// Named: the unit tests of a folder are built as one file.
namespace patch_file_places {

using accounts::XiaoaiPacing;

// The initialiser is positional: interval 1000, limit 300, pause cap 20000, milliseconds per
// character 200. Swapped numbers would still compile, so keep this order in step with the struct
// and with the keyed list below.
const XiaoaiPacing kPacing{1000, 300, 20000, 200};
// The same four numbers keyed by their YAML names, as the check wants them. They must match
// kPacing, or the pacing rows fail their check although the written bytes are right.
const std::vector<accounts::SpeakerSetting> kPacingSettings = {
    {"chunkLimit", "300"}, {"msPerChar", "200"}, {"chunkIntervalMs", "1000"}, {"chunkPauseCapMs", "20000"}};

// Two overloads let turn_end and pacing wrap an edit whether it returns a plain string or a
// Result. The attribute covers the overload that no call picks.
[[maybe_unused]] std::string shown(const std::string& text) { return text; }
// A failure becomes ordinary text with a prefix, so a test can compare a refusal with the same
// EXPECT_EQ as a result, and an unexpected refusal shows its reason in the diff.
[[maybe_unused]] std::string shown(const core::Result<std::string>& result) { return result.ok() ? *result : "REFUSED:" + result.error(); }

std::string turn_end(const std::string& text, const std::string& mode) { return shown(accounts::write_turn_end_mode(text, mode)); }
std::string pacing(const std::string& text) { return shown(accounts::write_pacing(text, kPacing)); }

// The entry a turn-end edit is expected to append when it also had to create the plugin list. The
// leading line break leaves a blank line before the comment, and `indent` goes before each line
// after that one.
std::string full_appendix(const std::string& mode, const std::string& indent = "") {
  return "\n" + indent + "# 6) 小爱播报（xiaoai-notify）回合结束行为：\n" + indent +
         "#    off=不处理 / notice=完成通知 / excerpt=摘要 / full=全文；改后重启应用生效\n" + indent +
         "- id: xiaoai-notify\n" + indent + "  config:\n" + indent + "    turnEndMode: " + mode + "\n" + indent +
         "    excerptLimit: 120\n";
}
// The shorter form, expected when a plugin list is already there. `indent` has to equal the blanks
// before that list's own dashes: two for kHubItems, or the new item would not belong to the list.
std::string short_appendix(const std::string& mode, const std::string& indent = "") {
  return "\n" + indent + "# 补充：回合结束行为（由随口说/账号窗口写入）\n" + indent + "- id: xiaoai-notify\n" + indent +
         "  config:\n" + indent + "    turnEndMode: " + mode + "\n" + indent + "    excerptLimit: 120\n";
}
// The whole entry a pacing edit appends when the speaker has none. Besides the four pacing values
// it holds turnEndMode and excerptLimit, for which the rows expect "off" and 120, as there is
// nothing in the text to take them from.
std::string pacing_block(const std::string& mode, const std::string& excerpt, const std::string& indent = "") {
  return "\n" + indent + "# 6) 小爱播报（xiaoai-notify）运行参数：\n" + indent +
         "#    turnEndMode: off/notice/excerpt/full；chunkLimit=分段字数；\n" + indent +
         "#    msPerChar=单字毫秒；chunkIntervalMs=段间固定毫秒；chunkPauseCapMs=单段等待上限\n" + indent +
         "- id: xiaoai-notify\n" + indent + "  config:\n" + indent + "    turnEndMode: " + mode + "\n" + indent +
         "    excerptLimit: " + excerpt + "\n" + indent + "    chunkLimit: 300\n" + indent + "    msPerChar: 200\n" +
         indent + "    chunkIntervalMs: 1000\n" + indent + "    chunkPauseCapMs: 20000\n";
}
// The keys that a pacing edit adds to a config that holds none of them, at `indent` blanks.
std::string pacing_keys(const std::string& indent, bool with_excerpt = true, bool with_limit = true) {
  // The flags leave out keys that the config already holds. In kCommentedSpeaker chunkLimit
  // changes in place from 100 to 300, so with_limit is false there and the other four keys are
  // added, in this fixed order.
  return (with_excerpt ? indent + "excerptLimit: 120\n" : "") + (with_limit ? indent + "chunkLimit: 300\n" : "") + indent +
         "msPerChar: 200\n" + indent + "chunkIntervalMs: 1000\n" + indent + "chunkPauseCapMs: 20000\n";
}

// Another list of entries with ids, and no plugin list.
const std::string kServersOnly =
    "mcpServers:\n"
    "  - id: filesystem\n"
    "    command: npx\n"
    "agents:\n"
    "  - id: coder\n";

// Another plugin's nested item that has the speaker's id, beside the speaker's own entry.
const std::string kHubItems =
    "plugins:\n"
    "  - id: notify-hub\n"
    "    config:\n"
    "      channels:\n"
    "        - id: xiaoai-notify\n"
    "          events: [turnEnd]\n"
    "        - id: email\n";
// Namespace-scope strings of one file are built in the order of their definitions, so this must
// stay below kHubItems. The added item continues the plugins list, because kHubItems ends inside
// it.
const std::string kHubAndSpeaker = kHubItems +
                                   "  - id: xiaoai-notify\n"
                                   "    config:\n"
                                   "      turnEndMode: full\n";

// The user's comments on the entry's line, above and after its keys.
const std::string kCommentedSpeaker =
    "plugins:\n"
    "- id: xiaoai-notify  # 小爱\n"
    "  config:\n"
    "    # 回合结束\n"
    "    turnEndMode: notice  # 完成通知\n"
    "    # 分段\n"
    "    chunkLimit: 100  # 字\n"
    "    # 以上\n"
    "search:\n"
    "  searchProvider: deepseek-official  # 按次\n";

// Quoted values, aligned colons and a block text holding a line like a key's.
const std::string kQuotedAndAligned =
    "plugins:\n"
    "- id: \"xiaoai-notify\"\n"
    "  config:\n"
    "    turnEndMode  : \"excerpt\"\n"
    "    excerptLimit : 200\n"
    "    chunkLimit   : 250\n"
    "    greeting: |\n"
    "      turnEndMode: full\n";

// Values through an anchor and a merge key.
const std::string kAnchored =
    "x-mode: &mode full\n"
    "x-pacing: &pacing\n"
    "  chunkLimit: 250\n"
    "plugins:\n"
    "- id: xiaoai-notify\n"
    "  config:\n"
    "    <<: *pacing\n"
    "    turnEndMode: *mode\n";

// Two speaker entries: the later one's values win, both entries' comments stay.
const std::string kTwoSpeakers =
    "plugins:\n"
    "- id: xiaoai-notify  # first\n"
    "  config:\n"
    "    turnEndMode: notice\n"
    "- id: memory\n"
    "# the second one\n"
    "- id: xiaoai-notify\n"
    "  config:\n"
    "    excerptLimit: 60  # short\n";

// Each row is tested three ways: exact bytes, the separate check, and a second run of the same
// edit. The last row shows how duplicates fold: the first entry keeps its place and its
// turnEndMode, takes excerptLimit 60 from the second, gains the pacing keys, and the second entry
// goes, leaving its comments where they stood.
TEST(PatchFilePlaces, EachEditChangesExactlyItsPlaces) {
  // With anchors, the edit changes the speaker's entry and not the shared node: `*mode` is
  // replaced by plain `full` while `&mode full` stays, and the merged chunkLimit 250 is overridden
  // by an own chunkLimit 300, with x-pacing untouched.
  struct Case {
    std::string name, before, after;
    // Picks the writer, the settings given to the check and the writer of the second run, so it
    // has to agree with the row's `after` text.
    bool pacing;  ///< a pacing edit; else a turn-end edit to "full"
  } cases[] = {
      {"no plugin list: a new one, not the servers' list", kServersOnly,
       kServersOnly + "\nplugins:\n" + full_appendix("full"), false},
      {"no plugin list, pacing", kServersOnly, kServersOnly + "\nplugins:\n" + pacing_block("off", "120"), true},
      {"a nested item with the speaker's id is not the speaker's entry", kHubItems,
       kHubItems + short_appendix("full", "  "), false},
      {"the same, pacing", kHubItems, kHubItems + pacing_block("off", "120", "  "), true},
      {"beside the real entry only that changes", kHubAndSpeaker,
       kHubItems + "  - id: xiaoai-notify\n    config:\n      turnEndMode: full\n" + pacing_keys("      "), true},
      {"comments kept, turn-end", kCommentedSpeaker,
       "plugins:\n- id: xiaoai-notify  # 小爱\n  config:\n    # 回合结束\n    turnEndMode: full  # 完成通知\n"
       "    # 分段\n    chunkLimit: 100  # 字\n    # 以上\nsearch:\n  searchProvider: deepseek-official  # 按次\n",
       false},
      {"comments kept, pacing", kCommentedSpeaker,
       "plugins:\n- id: xiaoai-notify  # 小爱\n  config:\n    # 回合结束\n    turnEndMode: notice  # 完成通知\n"
       "    # 分段\n    chunkLimit: 300  # 字\n" + pacing_keys("    ", true, false) +
           "    # 以上\nsearch:\n  searchProvider: deepseek-official  # 按次\n",
       true},
      {"quoted values and aligned colons, turn-end", kQuotedAndAligned,
       "plugins:\n- id: \"xiaoai-notify\"\n  config:\n    turnEndMode  : full\n    excerptLimit : 200\n"
       "    chunkLimit   : 250\n    greeting: |\n      turnEndMode: full\n",
       false},
      {"quoted values and aligned colons, pacing", kQuotedAndAligned,
       "plugins:\n- id: \"xiaoai-notify\"\n  config:\n    turnEndMode  : \"excerpt\"\n    excerptLimit : 200\n"
       "    chunkLimit   : 300\n    greeting: |\n      turnEndMode: full\n" + pacing_keys("    ", false, false),
       true},
      {"an alias replaced where it stands", kAnchored,
       "x-mode: &mode full\nx-pacing: &pacing\n  chunkLimit: 250\nplugins:\n- id: xiaoai-notify\n  config:\n"
       "    <<: *pacing\n    turnEndMode: full\n",
       false},
      {"a merged value is overridden by the entry's own", kAnchored,
       "x-mode: &mode full\nx-pacing: &pacing\n  chunkLimit: 250\nplugins:\n- id: xiaoai-notify\n  config:\n"
       "    <<: *pacing\n    turnEndMode: *mode\n" + pacing_keys("    "),
       true},
      {"a one-line config gets the keys inside its braces", "plugins:\n- id: xiaoai-notify\n  config: {volume: 40}  # 音量\n",
       "plugins:\n- id: xiaoai-notify\n  config: {volume: 40, turnEndMode: full}  # 音量\n", false},
      {"an entry without a config gets one", "plugins:\n- id: xiaoai-notify\n  enabled: true  # on\n",
       "plugins:\n- id: xiaoai-notify\n  enabled: true  # on\n  config:\n    turnEndMode: full\n", false},
      {"two entries become one, both entries' comments kept", kTwoSpeakers,
       "plugins:\n- id: xiaoai-notify  # first\n  config:\n    turnEndMode: notice\n    excerptLimit: 60\n" +
           pacing_keys("    ", false) + "- id: memory\n# the second one\n    # short\n",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + ":\n" + c.before);
    // A refused edit arrives here as "REFUSED:" text, so the comparison below fails and prints the
    // reason.
    const std::string written = c.pacing ? pacing(c.before) : turn_end(c.before, "full");
    EXPECT_EQ(written, c.after);
    // Only the requested settings are listed. Keys an edit adds on its own, such as excerptLimit
    // 120, are not in the list, and the check is still expected to pass.
    const auto settings = c.pacing ? kPacingSettings : std::vector<accounts::SpeakerSetting>{{"turnEndMode", "full"}};
    const auto check = accounts::check_speaker_edit(c.before, written, settings);
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a successful check.
    EXPECT_TRUE(check.ok()) << check.error();
    // After the first edit the keys exist with the wanted values, so the second must find them and
    // return the same bytes. An edit that failed to recognise its own output would add keys or an
    // entry again.
    EXPECT_EQ(c.pacing ? pacing(written) : turn_end(written, "full"), written) << "a second edit changes nothing";
  }
}

// Rows that set a single pacing key show what the others fall back to: chunkLimit 250 alone reads
// as 1200, 250, 28000, 240, and msPerChar 90 alone as 1200, 180, 28000, 90. Without a speaker
// entry the mode is "off" and the pacing a default XiaoaiPacing, even if another plugin has keys
// of the same names.
TEST(PatchFilePlaces, TheReadersAnswerValuesAsYamlReadsThem) {
  struct Case {
    std::string name, text, mode;
    XiaoaiPacing pacing;
    std::string provider;
  } cases[] = {
      {"quoted, aligned, a block text's line", kQuotedAndAligned, "excerpt", {1200, 250, 28000, 240}, ""},
      {"an alias and a merge key", kAnchored, "full", {1200, 250, 28000, 240}, ""},
      {"another plugin's nested item", kHubItems + "    turnEndMode: full\n", "off", {}, ""},
      {"another plugin's keys", "plugins:\n- id: tts\n  config:\n    turnEndMode: full\n    chunkLimit: 99\n", "off", {}, ""},
      {"a folded text and an anchored value",
       "plugins:\n- id: xiaoai-notify\n  config:\n    turnEndMode: >-\n      notice\n    msPerChar: &m 90\n", "notice",
       {1200, 180, 28000, 90}, ""},
      {"a quoted provider with a comment", "web:\n  searchProvider: \"zhipu-official\"  # 智谱\n", "off", {},
       "zhipu-official"},
      {"a provider line inside a block text is no key",
       "note: |\n  searchProvider: x\nweb:\n  searchProvider: 'zhipu-coding-official'\n", "off", {}, "zhipu-coding-official"},
      {"an anchored provider", "web:\n  searchProvider: &p deepseek-official\nother: *p\n", "off", {}, "deepseek-official"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + ":\n" + c.text);
    EXPECT_EQ(shown(accounts::read_turn_end_mode(c.text)), c.mode);
    EXPECT_EQ(accounts::read_pacing(c.text).value(), c.pacing);
    // A text without a searchProvider key answers an empty string, not an error.
    EXPECT_EQ(accounts::read_search_provider(c.text).value(), c.provider);
  }
}

// Only the value's own bytes are replaced: its quotes go, while the trailing comment and the
// neighbours in a flow mapping stay. For an empty value the name goes one blank after the colon,
// and the three blanks before the comment are kept.
TEST(PatchFilePlaces, TheSearchProviderIsReplacedWhereYamlHasIt) {
  struct Case {
    std::string before, after;
  } cases[] = {
      {"web:\n  searchProvider: \"deepseek-official\"  # 按次\n", "web:\n  searchProvider: zhipu-official  # 按次\n"},
      {"note: |\n  searchProvider: x\nweb:\n  searchProvider: deepseek-official\n",
       "note: |\n  searchProvider: x\nweb:\n  searchProvider: zhipu-official\n"},
      {"web: {searchProvider: deepseek-official, n: 1}\n", "web: {searchProvider: zhipu-official, n: 1}\n"},
      {"web:\n  searchProvider:   # none yet\n", "web:\n  searchProvider: zhipu-official   # none yet\n"},
  };
  for (const auto& c : cases) {
    const auto written = accounts::write_search_provider(c.before, "zhipu-official");
    // ASSERT rather than EXPECT, since the next lines dereference the optional, which must not be
    // empty.
    ASSERT_TRUE(written.has_value()) << c.before;
    EXPECT_EQ(*written, c.after) << c.before;
    EXPECT_TRUE(accounts::check_search_provider_edit(c.before, *written, "zhipu-official").ok()) << c.before;
  }
  // The only match is a line inside a block text, which is no key. The edit then answers nullopt
  // and does not add a key, unlike the speaker edits, which create a missing entry.
  EXPECT_EQ(accounts::write_search_provider("note: |\n  searchProvider: x\n", "zhipu-official"), std::nullopt);
}

// A long chain of mappings merged into each other is read within a bounded depth: the speaker
// entry's values are found, no stack is exhausted, and past the bound the readers say so
// rather than answer what they did not read.
TEST(PatchFilePlaces, AChainOfMergesIsReadWithinABound) {
  std::string text = "m0: &m0 {turnEndMode: full}\n";
  // Each mapping merges the one before it, so turnEndMode, set in m0 alone, is reached from m19999
  // only through the whole chain. An anchor has to stand before its alias, hence the ascending
  // order.
  for (int i = 1; i < 20000; ++i) text += "m" + std::to_string(i) + ": &m" + std::to_string(i) + " {<<: *m" + std::to_string(i - 1) + "}\n";
  const std::string chained = text + "plugins:\n- id: xiaoai-notify\n  config: {<<: *m19999}\n";
  // The same long chain is in the text, but the entry enters it at m3 and reaches m0 in a few
  // steps. The bound therefore applies to the merges followed for the entry, not to the length of
  // the file.
  const std::string shallow = text + "plugins:\n- id: xiaoai-notify\n  config: {<<: *m3}\n";
  EXPECT_EQ(shown(accounts::read_turn_end_mode(chained)), "REFUSED:合并键（<<）套用超过 256 层");
  EXPECT_EQ(shown(accounts::read_turn_end_mode(shallow)), "full");
  // No mapping in the chain holds a pacing key, so default values would look plausible here. The
  // reader must still refuse, because it did not see the whole chain.
  EXPECT_EQ(accounts::read_pacing(chained).error(), "合并键（<<）套用超过 256 层");
  // The writer refuses as well, instead of editing an entry whose present values it could not
  // read.
  EXPECT_EQ(shown(accounts::write_turn_end_mode(chained, "off")), "REFUSED:合并键（<<）套用超过 256 层");
  // A key too large to compare with the others is a bound as well: the getters say so.
  const std::string large_key = "? {k: " + std::string(5000, 'x') + ", j: 1}\n: 1\nplugins:\n- id: xiaoai-notify\n  config: {chunkLimit: 500}\n";
  EXPECT_EQ(accounts::read_pacing(large_key).error(), "内容不是有效的 YAML（第 1 行：键过于复杂）");
  // The text has no searchProvider, so an empty answer would wrongly mean that the document had
  // been read and none was set.
  EXPECT_EQ(accounts::read_search_provider(large_key).error(), "内容不是有效的 YAML（第 1 行：键过于复杂）");
  // A mapping that merges itself.
  EXPECT_EQ(shown(accounts::read_turn_end_mode("plugins:\n- id: xiaoai-notify\n  config: &c {<<: *c}\n")),
            "REFUSED:合并键（<<）套用了所在的映射本身");
}

}  // namespace patch_file_places
