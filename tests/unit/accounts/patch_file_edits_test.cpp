#include "accounts/patch_file_edits.h"

#include <gtest/gtest.h>

namespace {

// The edits' results as text: a refusal as "REFUSED:" and its cause.
std::string edits_shown(const core::Result<std::string>& result) { return result.ok() ? *result : "REFUSED:" + result.error(); }
std::string edits_turn_end(std::string_view text, std::string_view mode) { return edits_shown(accounts::write_turn_end_mode(text, mode)); }
std::string edits_pacing(std::string_view text, const accounts::XiaoaiPacing& pacing) { return edits_shown(accounts::write_pacing(text, pacing)); }
std::string edits_mode(std::string_view text) { return edits_shown(accounts::read_turn_end_mode(text)); }

using accounts::XiaoaiPacing;

std::string full_appendix(const std::string& mode) {
  return "\n# 6) 小爱播报（xiaoai-notify）回合结束行为：\n"
         "#    off=不处理 / notice=完成通知 / excerpt=摘要 / full=全文；改后重启应用生效\n"
         "- id: xiaoai-notify\n"
         "  config:\n"
         "    turnEndMode: " + mode + "\n"
         "    excerptLimit: 120\n";
}
const std::string kFullAppendix = full_appendix("notice");

std::string pacing_block(const std::string& mode, long excerpt, const XiaoaiPacing& p) {
  return "\n# 6) 小爱播报（xiaoai-notify）运行参数：\n"
         "#    turnEndMode: off/notice/excerpt/full；chunkLimit=分段字数；\n"
         "#    msPerChar=单字毫秒；chunkIntervalMs=段间固定毫秒；chunkPauseCapMs=单段等待上限\n"
         "- id: xiaoai-notify\n"
         "  config:\n"
         "    turnEndMode: " + mode + "\n"
         "    excerptLimit: " + std::to_string(excerpt) + "\n"
         "    chunkLimit: " + std::to_string(p.chunk_limit) + "\n"
         "    msPerChar: " + std::to_string(p.ms_per_char) + "\n"
         "    chunkIntervalMs: " + std::to_string(p.chunk_interval_ms) + "\n"
         "    chunkPauseCapMs: " + std::to_string(p.chunk_pause_cap_ms) + "\n";
}

TEST(PatchInteger, SignedDecimalOnly) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"0", 0}, {"+12", 12}, {"-7", -7}, {"007", 7}, {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN}, {"9223372036854775808", {}}, {"", {}}, {"+", {}}, {"-", {}},
      {"1 2", {}}, {"12a", {}}, {"+-1", {}}, {"1.5", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(accounts::parse_patch_integer(c.text), c.value) << c.text;
}

// The keys that a pacing edit adds to a config, at `indent` blanks: those after the ones it
// already holds.
std::string added_pacing(const std::string& indent, const XiaoaiPacing& p, const std::string& mode = "",
                         const std::string& excerpt = "") {
  return (mode.empty() ? "" : indent + "turnEndMode: " + mode + "\n") +
         (excerpt.empty() ? "" : indent + "excerptLimit: " + excerpt + "\n") + indent +
         "chunkLimit: " + std::to_string(p.chunk_limit) + "\n" + indent + "msPerChar: " + std::to_string(p.ms_per_char) +
         "\n" + indent + "chunkIntervalMs: " + std::to_string(p.chunk_interval_ms) + "\n" + indent +
         "chunkPauseCapMs: " + std::to_string(p.chunk_pause_cap_ms) + "\n";
}

TEST(TurnEndMode, ReadsTheSpeakerEntrysMode) {
  struct Case {
    std::string text;
    const char* mode;
  } cases[] = {
      {"", "off"},
      {"plugins:\n- id: xiaoai-notify\n  config:\n    turnEndMode:\n", "off"},
      {"- id: xiaoai-notify\n  config:\n    turnEndMode: loud\n", "loud"},
      {"- id: xiaoai-notify\r\n  config:\r\n    turnEndMode: excerpt\r\n", "excerpt"},
      {"# turnEndMode: notice\n", "off"},
      // Not the speaker's: a key of another section, an entry whose id merely holds the name.
      {"plugins:\n  turnEndMode:  full  \n", "off"},
      {"- id: plugin-xiaoai-notify\n  config:\n    turnEndMode: full\n", "off"},
      // The first entry that holds a mode.
      {"- id: xiaoai-notify\n- id: xiaoai-notify\n  config: {turnEndMode: notice}\n- id: xiaoai-notify\n  config: {turnEndMode: full}\n",
       "notice"},
      // A file that is no YAML, or too large to be read, is an error, not "off".
      {"plugins: [\n", "REFUSED:内容不是有效的 YAML（第 2 行第 1 列："},
      {"- id: xiaoai-notify\n  config:\n    turnEndMode: full\n" + std::string(1024 * 1024, '#') + "\n", "REFUSED:文件超过 1 MiB"},
  };
  for (const auto& c : cases) EXPECT_TRUE(edits_mode(c.text).starts_with(c.mode)) << c.text << "\n" << edits_mode(c.text);
}

TEST(TurnEndMode, ReplacesInsideSpeakerEntriesOnly) {
  EXPECT_EQ(edits_turn_end("", "notice"), kFullAppendix);

  // Replaced where it stands; CRLF line ends become line feeds.
  EXPECT_EQ(edits_turn_end("- id: xiaoai-notify\r\n  config:\r\n      turnEndMode: off\r\n", "excerpt"),
            "- id: xiaoai-notify\n  config:\n      turnEndMode: excerpt\n");

  // The same key under another entry is left, and the full appendix goes after the list.
  EXPECT_EQ(edits_turn_end("- id: other\n  turnEndMode: off", "notice"), "- id: other\n  turnEndMode: off\n" + kFullAppendix);

  // A mere mention of the name (here in a comment) selects the short form.
  EXPECT_EQ(edits_turn_end("# xiaoai-notify comes later\n", "full"),
            "# xiaoai-notify comes later\n"
            "\n# 补充：回合结束行为（由随口说/账号窗口写入）\n"
            "- id: xiaoai-notify\n  config:\n    turnEndMode: full\n    excerptLimit: 120\n");

  // The speaker entries merge into the first (a later one's comment stays); an entry whose id
  // merely contains the name is another's.
  EXPECT_EQ(edits_turn_end("- id: xiaoai-notify\n  config: {turnEndMode: a}\n- id: x\n  config: {turnEndMode: b}\n"
                           "- id: plugin-xiaoai-notify\n  config: {turnEndMode: c}\n"
                           "- id: 'xiaoai-notify'  # quoted\n  config: {turnEndMode: d}\n",
                           "off"),
            "- id: xiaoai-notify\n  config: {turnEndMode: off}\n- id: x\n  config: {turnEndMode: b}\n"
            "- id: plugin-xiaoai-notify\n  config: {turnEndMode: c}\n# quoted\n");
}

// The speaker entry is what YAML reads as its mapping: a key of it after a comment line at a
// shallower column is still its own; a key of another section is not.
TEST(SpeakerEntry, IsTheItemAsYamlReadsIt) {
  const std::string text =
      "plugins:\n"
      "  - id: xiaoai-notify\n"
      "    config:\n"
      "\n"
      "  # still the speaker's\n"
      "      turnEndMode: notice\n"
      "    other:\n"
      "      turnEndMode: full\n"
      "      chunkLimit: 500\n"
      "search:\n"
      "  searchProvider: deepseek-official\n";
  EXPECT_EQ(edits_turn_end(text, "excerpt"),
            "plugins:\n  - id: xiaoai-notify\n    config:\n\n  # still the speaker's\n      turnEndMode: excerpt\n"
            "    other:\n      turnEndMode: full\n      chunkLimit: 500\nsearch:\n  searchProvider: deepseek-official\n");
  EXPECT_EQ(accounts::read_pacing(text).value(), XiaoaiPacing{});
  // A turn-end key in the section after the entry is not the speaker's: the entry gets a config.
  EXPECT_EQ(edits_turn_end("plugins:\n- id: xiaoai-notify\nsearch:\n  turnEndMode: off\n", "full"),
            "plugins:\n- id: xiaoai-notify\n  config:\n    turnEndMode: full\nsearch:\n  turnEndMode: off\n");
}

TEST(Pacing, WritesTheValuesIntoTheEntryWhereItStands) {
  const XiaoaiPacing values{1000, 300, 20000, 200};
  const std::string search = "search:\n  searchProvider: deepseek-official\n";
  struct Case {
    std::string text, expected;
  } cases[] = {
      // The speaker entry, then a top-level section: the keys go after the config's last.
      {"plugins:\n- id: xiaoai-notify\n  config:\n    turnEndMode: full\n    excerptLimit: 80\n\n" + search,
       "plugins:\n- id: xiaoai-notify\n  config:\n    turnEndMode: full\n    excerptLimit: 80\n" + added_pacing("    ", values) +
           "\n" + search},
      // The program's own entry written there before: its values change in place, comments and all.
      {"plugins:\n" + pacing_block("notice", 90, XiaoaiPacing{}) + search, "plugins:\n" + pacing_block("notice", 90, values) + search},
      // A plugin list that is not at the top level is not the agent server's.
      {"web:\n  plugins:\n    - id: xiaoai-notify\n      turnEndMode: full\n  other: 1\n" + search,
       "web:\n  plugins:\n    - id: xiaoai-notify\n      turnEndMode: full\n  other: 1\n" + search + "\nplugins:\n" +
           pacing_block("off", 120, values)},
  };
  for (const auto& c : cases) {
    const std::string written = edits_pacing(c.text, values);
    EXPECT_EQ(written, c.expected) << c.text;
    EXPECT_EQ(edits_pacing(written, values), written) << "a second edit changes nothing: " << c.text;
    EXPECT_EQ(accounts::read_search_provider(written).value(), "deepseek-official") << c.text;
    EXPECT_EQ(accounts::read_pacing(written).value(), values) << c.text;
  }
}

// Comment and blank lines after the speaker entry stay where they are, and so do its own.
TEST(Pacing, CommentsAroundTheEntryStay) {
  const XiaoaiPacing values{1000, 300, 20000, 200};
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"plugins:\n- id: xiaoai-notify\n  config:\n    turnEndMode: full\n\n# 7) search\nsearch:\n  searchProvider: x\n",
       "plugins:\n- id: xiaoai-notify\n  config:\n    turnEndMode: full\n" + added_pacing("    ", values, "", "120") +
           "\n# 7) search\nsearch:\n  searchProvider: x\n"},
      {"- id: xiaoai-notify\n  config:\n    # the speaker's own note\n    excerptLimit: 9\n  # next: other\n\n- id: other\n",
       "- id: xiaoai-notify\n  config:\n    # the speaker's own note\n    excerptLimit: 9\n" + added_pacing("    ", values, "off") +
           "  # next: other\n\n- id: other\n"},
      // A mode outside the config is not the agent server's: the entry gets a config of its own.
      {"plugins:\n- id: xiaoai-notify\n  turnEndMode: notice\n\n# disabled:\n#   - id: tts\n",
       "plugins:\n- id: xiaoai-notify\n  turnEndMode: notice\n  config:\n" + added_pacing("    ", values, "off", "120") +
           "\n# disabled:\n#   - id: tts\n"},
  };
  for (const auto& c : cases) {
    const std::string written = edits_pacing(c.text, values);
    EXPECT_EQ(written, c.expected) << c.text;
    EXPECT_EQ(edits_pacing(written, values), written) << "a second edit changes nothing: " << c.text;
  }
}

TEST(Pacing, ReadsSpeakerEntriesWithDefaults) {
  EXPECT_EQ(accounts::read_pacing("").value(), XiaoaiPacing{});
  const std::string text =
      "- id: xiaoai-notify\n"
      "  config:\n"
      "    chunkLimit : 300\n"
      "    msPerChar: abc\n"
      "    chunkIntervalMs: 20\n"
      "    chunkPauseCapMs: 1 2\n"
      "- id: other\n"
      "  config:\n"
      "    msPerChar: 99\n"
      "    chunkPauseCapMs: 5000\n";
  EXPECT_EQ(accounts::read_pacing(text).value(), (XiaoaiPacing{20, 300, 28000, 240}));
  // Not YAML: the defaults.
  EXPECT_EQ(accounts::read_pacing("- id: xiaoai-notify\n  config:\n    chunkLimit: 300\n    chunkLimit: 400\n").value(), XiaoaiPacing{});
}

TEST(Pacing, MergesEveryEntryKeepingModeAndExcerpt) {
  const XiaoaiPacing values{1200, 180, 28000, 240};
  EXPECT_EQ(edits_pacing("plugins:\n- id: xiaoai-notify\n  config:\n    turnEndMode: full\n"
                         "    excerptLimit: 200\n    chunkLimit: 99\n",
                         values),
            "plugins:\n- id: xiaoai-notify\n  config:\n    turnEndMode: full\n    excerptLimit: 200\n    chunkLimit: 180\n"
            "    msPerChar: 240\n    chunkIntervalMs: 1200\n    chunkPauseCapMs: 28000\n");

  // Two entries with another between them: the first takes the values, the later one's over its
  // own (an empty turnEndMode does not override) written as it was, and the later one goes; the
  // other entry stays.
  EXPECT_EQ(edits_pacing("- id: xiaoai-notify\n  config:\n    turnEndMode: notice\n    excerptLimit: 50\n"
                         "- id: other\n  x: 1\n"
                         "- id: xiaoai-notify\n  config:\n    turnEndMode:\n    excerptLimit: +60\n",
                         values),
            "- id: xiaoai-notify\n  config:\n    turnEndMode: notice\n    excerptLimit: +60\n" + added_pacing("    ", values) +
                "- id: other\n  x: 1\n");

  EXPECT_EQ(edits_pacing("", values), pacing_block("off", 120, values));
  EXPECT_EQ(edits_pacing("a: 1", values), "a: 1\n\nplugins:\n" + pacing_block("off", 120, values));
}

// A file without a speaker entry gets one in a plugin list: its empty top-level "plugins" list
// when it has one, else, without any entry, a new one at the end of the file.
TEST(NewEntry, GoesIntoAPluginList) {
  const XiaoaiPacing values{1000, 300, 20000, 200};
  const std::string search = "search:\n  searchProvider: x\n";
  struct Case {
    std::string text, list_head, rest;  ///< the entry goes after `list_head`, `rest` follows it
  } cases[] = {
      {search, search + "\nplugins:\n", ""},
      {search + "\n", search + "\nplugins:\n", ""},
      {search + "# end\n", search + "# end\n\nplugins:\n", ""},
      {"plugins: []\n" + search, "plugins:\n", search},
      {"# 插件\nplugins: [ ]  # none yet\n\n" + search, "# 插件\nplugins:  # none yet\n", "\n" + search},
      {"plugins:\n" + search, "plugins:\n", search},
      {"plugins:\n  # - id: tts\n" + search, "plugins:\n", "  # - id: tts\n" + search},
      // The entries of another list do not make it the plugin list; items of its own do.
      {"plugins: []\nmodels:\n- id: gpt\n", "plugins:\n", "models:\n- id: gpt\n"},
      {"plugins:\n- id: gpt\n", "plugins:\n- id: gpt\n", ""},
      // An empty list of another key, or one deeper in the file, is not the plugin list.
      {"web:\n  plugins: []\n", "web:\n  plugins: []\n\nplugins:\n", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(edits_turn_end(c.text, "full"), c.list_head + full_appendix("full") + c.rest) << c.text;
    const std::string paced = edits_pacing(c.text, values);
    EXPECT_EQ(paced, c.list_head + pacing_block("off", 120, values) + c.rest) << c.text;
    EXPECT_EQ(edits_pacing(paced, values), paced) << "a second edit changes nothing: " << c.text;
  }
  // A file without content holds the entry alone, as the list.
  EXPECT_EQ(edits_turn_end("# nothing yet\n", "full"), "# nothing yet\n" + full_appendix("full"));
}

// A value is replaced where it stands; a key that the config lacks goes at its keys' column.
TEST(TurnEndMode, ReplacesTheValueWhereItStands) {
  EXPECT_EQ(edits_turn_end("  - id: xiaoai-notify\n    config:\n        excerptLimit: 200\n        turnEndMode: notice\n", "full"),
            "  - id: xiaoai-notify\n    config:\n        excerptLimit: 200\n        turnEndMode: full\n");
  EXPECT_EQ(edits_turn_end("- id: xiaoai-notify\n  config:\n     excerptLimit: 1\n", "full"),
            "- id: xiaoai-notify\n  config:\n     excerptLimit: 1\n     turnEndMode: full\n");
}

TEST(Pacing, RepeatedSavesChangeTheValuesInPlace) {
  const XiaoaiPacing first{1000, 100, 10000, 100};
  const XiaoaiPacing second{2000, 200, 20000, 200};
  const std::string base = "# user's own comment\nplugins:\n";
  const std::string once = edits_pacing(base, first);
  EXPECT_EQ(once, base + pacing_block("off", 120, first));
  EXPECT_EQ(edits_pacing(once, second), base + pacing_block("off", 120, second));

  // The turn-end entry takes the pacing keys after its own.
  const std::string appended = edits_turn_end(base, "full");
  EXPECT_EQ(edits_pacing(appended, second), base + full_appendix("full") + added_pacing("    ", second));
  EXPECT_EQ(edits_pacing("# mine\n- id: xiaoai-notify\n", second),
            "# mine\n- id: xiaoai-notify\n  config:\n" + added_pacing("    ", second, "off", "120"));
}

TEST(SearchProvider, ReadAndReplace) {
  EXPECT_EQ(accounts::read_search_provider("").value(), "");
  EXPECT_EQ(accounts::read_search_provider("a:\n  searchProvider:   zhipu-official \nsearchProvider: x\n").value(), "zhipu-official");
  EXPECT_EQ(accounts::read_search_provider("searchProvider:\n").value(), "");

  EXPECT_EQ(accounts::write_search_provider("web:\r\n  searchProvider: deepseek-official\r\nsearch:\r\n  searchProvider: x", "zhipu-official"),
            "web:\n  searchProvider: zhipu-official\nsearch:\n  searchProvider: zhipu-official\n");
  EXPECT_EQ(accounts::write_search_provider(" searchProvider: a", "b"), " searchProvider: b\n");
  EXPECT_EQ(accounts::write_search_provider("web:\n  provider: x\n", "b"), std::nullopt);
}

}  // namespace
