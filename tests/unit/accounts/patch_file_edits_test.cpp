#include "accounts/patch_file_edits.h"

#include <gtest/gtest.h>

namespace {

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

// The block text with `indent` blanks before each non-empty line.
std::string indented(const std::string& block, std::size_t indent) {
  std::string text;
  for (std::size_t start = 0; start < block.size();) {
    const std::size_t end = block.find('\n', start);
    if (end > start) text += std::string(indent, ' ') + block.substr(start, end - start);
    text += '\n';
    start = end + 1;
  }
  return text;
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

TEST(TurnEndMode, ReadsTheFirstLineAnywhere) {
  struct Case {
    const char* text;
    const char* mode;
  } cases[] = {
      {"", "off"},
      {"turnEndMode:\n", "off"},
      {"plugins:\n  turnEndMode:  full  \n", "full"},
      {"- id: xiaoai-notify\n    turnEndMode: loud\n    turnEndMode: full\n", "loud"},
      {"turnEndMode: excerpt\r\n", "excerpt"},
      {"# turnEndMode: notice\n", "off"},
  };
  for (const auto& c : cases) EXPECT_EQ(accounts::read_turn_end_mode(c.text), c.mode) << c.text;
}

TEST(TurnEndMode, ReplacesInsideSpeakerBlocksOnly) {
  EXPECT_EQ(accounts::write_turn_end_mode("", "notice"), kFullAppendix);

  EXPECT_EQ(accounts::write_turn_end_mode("- id: xiaoai-notify\r\n  config:\r\n      turnEndMode: off\r\n", "excerpt"),
            "- id: xiaoai-notify\n  config:\n    turnEndMode: excerpt\n");

  // The same line under another entry is left, and the full appendix goes at the end.
  EXPECT_EQ(accounts::write_turn_end_mode("- id: other\n  turnEndMode: off", "notice"),
            "- id: other\n  turnEndMode: off\n" + kFullAppendix);

  // A mere mention of the name (here in a comment) selects the short form.
  EXPECT_EQ(accounts::write_turn_end_mode("# xiaoai-notify comes later\n", "full"),
            "# xiaoai-notify comes later\n"
            "\n# 补充：回合结束行为（由随口说/账号窗口写入）\n"
            "- id: xiaoai-notify\n  config:\n    turnEndMode: full\n    excerptLimit: 120\n");

  // Every speaker block is changed; a later entry ends the block; an entry whose id merely
  // contains the name is another's.
  EXPECT_EQ(accounts::write_turn_end_mode("- id: xiaoai-notify\n turnEndMode: a\n- id: x\n turnEndMode: b\n"
                                          "- id: plugin-xiaoai-notify\n   turnEndMode: c\n"
                                          "- id: 'xiaoai-notify'  # quoted\n   turnEndMode: d\n",
                                          "off"),
            "- id: xiaoai-notify\n    turnEndMode: off\n- id: x\n turnEndMode: b\n"
            "- id: plugin-xiaoai-notify\n   turnEndMode: c\n- id: 'xiaoai-notify'  # quoted\n    turnEndMode: off\n");
}

// A speaker block also ends at the first later line that is neither blank nor a comment and is
// indented no deeper than its entry line: what follows belongs to another section.
TEST(SpeakerBlock, EndsAtALineNoDeeperThanItsEntry) {
  const std::string text =
      "plugins:\n"
      "  - id: xiaoai-notify\n"
      "    config:\n"
      "\n"
      "  # still the speaker's\n"
      "      turnEndMode: notice\n"
      "  other:\n"
      "    turnEndMode: full\n"
      "    chunkLimit: 500\n"
      "search:\n"
      "  searchProvider: deepseek-official\n";
  EXPECT_EQ(accounts::write_turn_end_mode(text, "excerpt"),
            "plugins:\n  - id: xiaoai-notify\n    config:\n\n  # still the speaker's\n      turnEndMode: excerpt\n"
            "  other:\n    turnEndMode: full\n    chunkLimit: 500\nsearch:\n  searchProvider: deepseek-official\n");
  EXPECT_EQ(accounts::read_pacing(text), XiaoaiPacing{});
  // A turn-end line in the section after the block is not the speaker's: the appendix is added,
  // after the last item of the speaker's list.
  EXPECT_EQ(accounts::write_turn_end_mode("- id: xiaoai-notify\nsearch:\n  turnEndMode: off\n", "full"),
            "- id: xiaoai-notify\n"
            "\n# 补充：回合结束行为（由随口说/账号窗口写入）\n"
            "- id: xiaoai-notify\n  config:\n    turnEndMode: full\n    excerptLimit: 120\n"
            "search:\n  turnEndMode: off\n");
}

TEST(Pacing, ABlockFollowedByASectionIsReplacedWhereItStood) {
  const XiaoaiPacing values{1000, 300, 20000, 200};
  const std::string search = "search:\n  searchProvider: deepseek-official\n";
  struct Case {
    std::string text, expected;
  } cases[] = {
      // The speaker entry, then a top-level section: the section stays after the new block.
      {"plugins:\n- id: xiaoai-notify\n  config:\n    turnEndMode: full\n    excerptLimit: 80\n\n" + search,
       "plugins:\n" + pacing_block("full", 80, values) + "\n" + search},
      // The program's own block written there before is replaced in place again, comments and all.
      {"plugins:\n" + pacing_block("notice", 90, XiaoaiPacing{}) + search,
       "plugins:\n" + pacing_block("notice", 90, values) + search},
      // An earlier block that runs to the next entry goes; the new block stands where the last stood.
      {"- id: xiaoai-notify\n  turnEndMode: off\n- id: other\n- id: xiaoai-notify\n  excerptLimit: 7\n" + search,
       "- id: other\n" + pacing_block("off", 7, values) + search},
      // Speaker entries that stand last: appended at the end, as before.
      {search + "- id: xiaoai-notify\n  turnEndMode: notice\n", search + pacing_block("notice", 120, values)},
      // A block ended by an indented line: the new block stands where it stood, at its list's
      // indentation.
      {"web:\n  plugins:\n    - id: xiaoai-notify\n      turnEndMode: full\n  other: 1\n" + search,
       "web:\n  plugins:\n" + indented(pacing_block("full", 120, values), 4) + "  other: 1\n" + search},
  };
  for (const auto& c : cases) {
    const std::string written = accounts::write_pacing(c.text, values);
    EXPECT_EQ(written, c.expected) << c.text;
    EXPECT_EQ(accounts::write_pacing(written, values), written) << "a second edit changes nothing: " << c.text;
    EXPECT_EQ(accounts::read_search_provider(written), "deepseek-official") << c.text;
    EXPECT_EQ(accounts::read_pacing(written), values) << c.text;
  }
}

// Comment and blank lines directly before the line that ends a speaker block (another entry or
// a line of another section) head what follows: the pacing edit keeps them there.
TEST(Pacing, CommentsBeforeWhatEndsTheBlockStay) {
  const XiaoaiPacing values{1000, 300, 20000, 200};
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"plugins:\n- id: xiaoai-notify\n  config:\n    turnEndMode: full\n\n# 7) search\nsearch:\n  searchProvider: x\n",
       "plugins:\n" + pacing_block("full", 120, values) + "\n# 7) search\nsearch:\n  searchProvider: x\n"},
      {"- id: xiaoai-notify\n  config:\n    # the speaker's own note\n    excerptLimit: 9\n  # next: other\n\n- id: other\n",
       "  # next: other\n\n- id: other\n" + pacing_block("off", 9, values)},
      // At the end of the file too: the block ends at its last line of its own.
      {"plugins:\n- id: xiaoai-notify\n  turnEndMode: notice\n\n# disabled:\n#   - id: tts\n",
       "plugins:\n" + pacing_block("notice", 120, values) + "\n# disabled:\n#   - id: tts\n"},
  };
  for (const auto& c : cases) {
    const std::string written = accounts::write_pacing(c.text, values);
    EXPECT_EQ(written, c.expected) << c.text;
    EXPECT_EQ(accounts::write_pacing(written, values), written) << "a second edit changes nothing: " << c.text;
  }
}

TEST(Pacing, ReadsSpeakerBlocksWithDefaults) {
  EXPECT_EQ(accounts::read_pacing(""), XiaoaiPacing{});
  const std::string text =
      "- id: xiaoai-notify\n"
      "  config:\n"
      "    chunkLimit : 300\n"
      "    msPerChar: abc\n"
      "    chunkIntervalMs: 10\n"
      "    chunkIntervalMs: 20\n"
      "    chunkPauseCapMs: 1 2\n"
      "- id: other\n"
      "    msPerChar: 99\n"
      "    chunkPauseCapMs: 5000\n";
  const XiaoaiPacing pacing = accounts::read_pacing(text);
  EXPECT_EQ(pacing.chunk_limit, 300);
  EXPECT_EQ(pacing.ms_per_char, 240);
  EXPECT_EQ(pacing.chunk_interval_ms, 20);
  EXPECT_EQ(pacing.chunk_pause_cap_ms, 28000);
}

TEST(Pacing, ReplacesEveryBlockKeepingModeAndExcerpt) {
  const XiaoaiPacing values{1200, 180, 28000, 240};
  EXPECT_EQ(accounts::write_pacing("plugins:\n- id: xiaoai-notify\n  config:\n    turnEndMode: full\n"
                                   "    excerptLimit: 200\n    chunkLimit: 99\n",
                                   values),
            "plugins:\n" + pacing_block("full", 200, values));

  // Two blocks with another entry between them: both go, the other entry stays; the later
  // block's values win, and an empty turnEndMode does not override.
  EXPECT_EQ(accounts::write_pacing("- id: xiaoai-notify\n    turnEndMode: notice\n    excerptLimit: 50\n"
                                   "- id: other\n  x: 1\n"
                                   "- id: xiaoai-notify\n    turnEndMode:\n    excerptLimit: +60\n",
                                   values),
            "- id: other\n  x: 1\n" + pacing_block("notice", 60, values));

  EXPECT_EQ(accounts::write_pacing("", values), pacing_block("off", 120, values));
  EXPECT_EQ(accounts::write_pacing("a: 1", values), "a: 1\n\nplugins:\n" + pacing_block("off", 120, values));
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
    EXPECT_EQ(accounts::write_turn_end_mode(c.text, "full"), c.list_head + full_appendix("full") + c.rest) << c.text;
    const std::string paced = accounts::write_pacing(c.text, values);
    EXPECT_EQ(paced, c.list_head + pacing_block("off", 120, values) + c.rest) << c.text;
    EXPECT_EQ(accounts::write_pacing(paced, values), paced) << "a second edit changes nothing: " << c.text;
  }
  // A file without content holds the entry alone, as the list.
  EXPECT_EQ(accounts::write_turn_end_mode("# nothing yet\n", "full"), "# nothing yet\n" + full_appendix("full"));
}

// The turn-end line takes the indentation of the config's other keys; alone, four blanks deeper
// than the entry's "-".
TEST(TurnEndMode, TakesTheIndentationOfTheConfigKeys) {
  EXPECT_EQ(accounts::write_turn_end_mode("  - id: xiaoai-notify\n    config:\n        excerptLimit: 200\n"
                                          "        turnEndMode: notice\n",
                                          "full"),
            "  - id: xiaoai-notify\n    config:\n        excerptLimit: 200\n        turnEndMode: full\n");
  EXPECT_EQ(accounts::write_turn_end_mode("- id: xiaoai-notify\n  config:\n     turnEndMode: off\n     excerptLimit: 1\n", "full"),
            "- id: xiaoai-notify\n  config:\n     turnEndMode: full\n     excerptLimit: 1\n");
  EXPECT_EQ(accounts::write_turn_end_mode("- id: xiaoai-notify\n  config:\n        turnEndMode: off\n", "full"),
            "- id: xiaoai-notify\n  config:\n    turnEndMode: full\n");
}

TEST(Pacing, RepeatedSavesDoNotPileUpTheProgramsComments) {
  const XiaoaiPacing first{1000, 100, 10000, 100};
  const XiaoaiPacing second{2000, 200, 20000, 200};
  const std::string base = "# user's own comment\nplugins:\n";
  const std::string once = accounts::write_pacing(base, first);
  EXPECT_EQ(accounts::write_pacing(once, second), base + pacing_block("off", 120, second));

  // The turn-end appendix's comments go too; a user's comment above the entry stays.
  const std::string appended = accounts::write_turn_end_mode(base, "full");
  EXPECT_EQ(accounts::write_pacing(appended, second), base + pacing_block("full", 120, second));
  EXPECT_EQ(accounts::write_pacing("# mine\n- id: xiaoai-notify\n", second), "# mine\n" + pacing_block("off", 120, second));
}

TEST(SearchProvider, ReadAndReplace) {
  EXPECT_EQ(accounts::read_search_provider(""), "");
  EXPECT_EQ(accounts::read_search_provider("a\n  searchProvider:   zhipu-official \nsearchProvider: x\n"), "zhipu-official");
  EXPECT_EQ(accounts::read_search_provider("searchProvider:\n"), "");

  EXPECT_EQ(accounts::write_search_provider("web:\r\n  searchProvider: deepseek-official\r\n  searchProvider:x", "zhipu-official"),
            "web:\n  searchProvider: zhipu-official\n  searchProvider: zhipu-official\n");
  EXPECT_EQ(accounts::write_search_provider("\t searchProvider: a", "b"), "\t searchProvider: b\n");
  EXPECT_EQ(accounts::write_search_provider("web:\n  provider: x\n", "b"), std::nullopt);
}

}  // namespace
