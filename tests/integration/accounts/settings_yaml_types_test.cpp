// The profile setting commands on files whose values YAML types (tags, numbers in other
// notations, quoted numbers, nulls), whose speaker entries are several, or which strain the
// readers' bounds. Every file before and after a command is read by js-yaml, the agent server's
// own reader: an edit must leave a file that it loads as the old document with exactly the
// asked keys changed, and a getter must answer what it reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts/accounts_command_table.h"
#include "core/json.h"
#include "platform/process.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

using core::Json;

// The texts as js-yaml loads them: {"value": the document} or {"error": its refusal}.
std::vector<Json> as_the_server_reads(const std::vector<std::string>& texts) {
  platform::ProcessSpec spec;
  spec.program = "node";
  spec.args = {std::string(PELLMAR_SOURCE_DIR) + "/tests/support/read-yaml-as-server.cjs"};
  spec.stdin_mode = platform::InputMode::Text;
  spec.stdin_text = core::to_json_text(Json(texts));
  const auto run = platform::run_process(spec);
  if (!run.ok() || !run->success()) {
    ADD_FAILURE() << "js-yaml did not run: " << (run.ok() ? run->stderr_bytes : run.error());
    return std::vector<Json>(texts.size(), Json{{"error", "not run"}});
  }
  return Json::parse(run->stdout_bytes).get<std::vector<Json>>();
}

const Json kPacingArgs = {{"chunkLimit", 300}, {"msPerChar", 100}, {"chunkIntervalMs", 0}, {"chunkPauseCapMs", 5000}};

bool is_speaker(const Json& entry) { return entry.is_object() && entry.value("id", Json()) == "xiaoai-notify"; }

// The keys of `from` over those of `into`, a null counting as nothing; "config" key by key.
void merge_entry(Json& into, const Json& from) {
  for (const auto& [key, value] : from.items()) {
    if (value.is_null()) continue;
    if (key == "config" && value.is_object()) {
      if (!into.contains("config") || !into["config"].is_object()) into["config"] = Json::object();
      for (const auto& [name, setting] : value.items()) {
        if (!setting.is_null()) into["config"][name] = setting;
      }
    } else {
      into[key] = value;
    }
  }
}

// The document that the command should leave, as js-yaml reads it: the speaker entries of the
// plugin list merged into the first (a later one's keys over an earlier one's), the asked keys
// set; or every searchProvider key replaced.
Json expected_after(Json document, const std::string& command, const Json& args) {
  if (command == "search_provider_set") {
    std::function<void(Json&)> replace = [&](Json& node) {
      if (node.is_object()) {
        for (auto& [key, value] : node.items()) {
          if (key == "searchProvider") value = args["provider"];
          replace(value);
        }
      } else if (node.is_array()) {
        for (auto& item : node) replace(item);
      }
    };
    replace(document);
    return document;
  }
  Json* list = document.is_array() ? &document : nullptr;
  if (document.is_null()) {
    document = Json::array();
    list = &document;
  } else if (document.is_object()) {
    if (!document.contains("plugins") || document["plugins"].is_null()) document["plugins"] = Json::array();
    list = &document["plugins"];
  }
  Json entry = {{"id", "xiaoai-notify"}, {"config", Json::object()}};
  Json kept = Json::array();
  std::optional<std::size_t> at;
  for (const auto& item : *list) {
    if (!is_speaker(item)) {
      kept.push_back(item);
      continue;
    }
    if (!at) at = kept.size();
    merge_entry(entry, item);
  }
  Json& config = entry["config"];
  if (command == "xiaoai_turnend_set") {
    config["turnEndMode"] = args["mode"];
    if (!at) config["excerptLimit"] = 120;
  } else {
    for (const auto& [key, value] : args.items()) config[key] = value;
    if (!config.contains("turnEndMode")) config["turnEndMode"] = "off";
    if (!config.contains("excerptLimit")) config["excerptLimit"] = 120;
  }
  kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(at.value_or(kept.size())), entry);
  *list = kept;
  return document;
}

class SettingsYamlTypes : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::isolate_environment(root_);
    // One file for both settings.
    home_ = std::make_unique<test_support::ScopedEnv>("KEL_HOME", (root_ / "home" / ".kel").string());
  }

  shell::CommandReply run(const std::string& name, const Json& args = Json::object()) {
    static const shell::CommandTable table = accounts::accounts_command_rows();
    for (const auto& row : table) {
      if (row.name == name) return row.run(shell::CommandArgs(name, args), shell::CommandContext{});
    }
    ADD_FAILURE() << "no command " << name;
    return shell::CommandReply::error("no command");
  }
  static std::string answer(const shell::CommandReply& reply) { return (reply.is_error() ? "ERR:" : "OK:") + reply.text; }

  fs::path patch() const { return root_ / "home" / ".kel" / "profiles" / "web" / "cordis.patch.yml"; }
  std::string written() const { return test_support::read_file(patch()).value_or(""); }

  // What the getters answer on the file as it is.
  struct Answers {
    std::string mode;
    Json pacing;
  };
  Answers getters() {
    const auto pacing = run("xiaoai_pacing_get");
    return {answer(run("xiaoai_turnend_get")), pacing.is_error() ? Json(pacing.text) : Json::parse(pacing.text)};
  }

  // The getters answered what js-yaml reads in the file.
  static void expect_answers_as_the_server_reads(const Answers& got, const Json& read, const std::string& text) {
    ASSERT_TRUE(read.contains("value")) << read << "\n" << text;
    Json config = Json::object();
    const Json& document = read["value"];
    const Json list = document.is_array() ? document : document.is_object() ? document.value("plugins", Json::array()) : Json::array();
    std::optional<Json> mode;
    for (const auto& item : list) {
      if (!is_speaker(item) || !item.contains("config") || !item["config"].is_object()) continue;
      // The first mode that is not empty; a later entry's pacing over an earlier one's, where
      // it is a whole number.
      for (const auto& [key, value] : item["config"].items()) {
        if (value.is_null() || (value.is_string() && value.get<std::string>().empty())) continue;
        if (key == "turnEndMode" && !mode) mode = value;
        if (value.is_number_integer() || (value.is_number_float() && value.get<double>() == static_cast<double>(static_cast<std::int64_t>(value.get<double>())))) {
          config[key] = static_cast<std::int64_t>(value.get<double>());
        }
      }
    }
    EXPECT_EQ(got.mode, "OK:" + (mode ? (mode->is_string() ? mode->get<std::string>() : mode->dump()) : "off")) << text;
    for (const auto& [key, fallback] : {std::pair<std::string, int>{"chunkLimit", 180}, {"msPerChar", 240},
                                        {"chunkIntervalMs", 1200}, {"chunkPauseCapMs", 28000}}) {
      EXPECT_EQ(got.pacing.value(key, Json()), config.value(key, Json(fallback))) << key << " of\n" << text;
    }
  }

  test_support::TempDir root_;
  std::unique_ptr<test_support::ScopedEnv> home_;
};

struct EditCase {
  const char* name;
  std::string file;
  std::string command;
  Json args;
  std::string written_part;  ///< a text the written file holds (empty: none looked for)
};

TEST_F(SettingsYamlTypes, EveryEditLeavesWhatTheServerReadsAsAsked) {
  const std::string speaker = "plugins:\n- id: memory\n- id: xiaoai-notify\n  config:\n";
  const std::string hand_written_and_appended =
      "plugins:\n- id: xiaoai-notify\n  enabled: true\n  config:\n    volume: 40\n    chunkLimit: 250\n"
      "\n# 补充：回合结束行为（由随口说/账号窗口写入）\n- id: xiaoai-notify\n  config:\n    turnEndMode: full\n    excerptLimit: 120\n";
  const EditCase cases[] = {
      // Tagged values: the tag goes when the new value does not fit it, stays when it does.
      {"an int-tagged mode", speaker + "    turnEndMode: !!int 3\n", "xiaoai_turnend_set", {{"mode", "notice"}}, "turnEndMode: notice\n"},
      {"a bool-tagged mode", speaker + "    turnEndMode: !!bool false\n", "xiaoai_turnend_set", {{"mode", "full"}}, "turnEndMode: full\n"},
      {"a str-tagged mode", speaker + "    turnEndMode: !!str off\n", "xiaoai_turnend_set", {{"mode", "full"}}, "turnEndMode: !!str full\n"},
      {"a verbatim int tag", speaker + "    turnEndMode: !<tag:yaml.org,2002:int> 3\n", "xiaoai_turnend_set", {{"mode", "off"}},
       "turnEndMode: off\n"},
      {"a str-tagged pacing value", speaker + "    chunkLimit: !!str 500\n", "xiaoai_pacing_set", kPacingArgs, "chunkLimit: 300\n"},
      {"an int-tagged pacing value", speaker + "    chunkLimit: !!int 500\n", "xiaoai_pacing_set", kPacingArgs, "chunkLimit: !!int 300\n"},
      {"a bool-tagged pacing value", speaker + "    msPerChar: !!bool true\n", "xiaoai_pacing_set", kPacingArgs, "msPerChar: 100\n"},
      {"a tagged mode that a pacing edit keeps", speaker + "    turnEndMode: !!str full\n", "xiaoai_pacing_set", kPacingArgs,
       "turnEndMode: !!str full\n"},
      {"an int-tagged provider", "web:\n  searchProvider: !!int 1\n", "search_provider_set", {{"provider", "zhipu-official"}},
       "searchProvider: zhipu-official\n"},
      {"a bool-tagged provider", "web:\n  searchProvider: !!bool true\n", "search_provider_set", {{"provider", "deepseek-official"}},
       "searchProvider: deepseek-official\n"},
      {"a str-tagged provider", "web:\n  searchProvider: !!str x\n", "search_provider_set", {{"provider", "zhipu-official"}},
       "searchProvider: !!str zhipu-official\n"},
      {"an anchored, tagged provider", "web:\n  searchProvider: &p !!int 1\n", "search_provider_set", {{"provider", "zhipu-official"}},
       "searchProvider: &p zhipu-official\n"},
      // Two speaker entries: the turn-end edit merges them as the pacing edit does.
      {"two entries, turn-end", hand_written_and_appended, "xiaoai_turnend_set", {{"mode", "excerpt"}}, ""},
      {"two entries, pacing", hand_written_and_appended, "xiaoai_pacing_set", kPacingArgs, ""},
      {"a later entry with an empty config", speaker + "    turnEndMode: full\n- id: xiaoai-notify\n  config:\n",
       "xiaoai_turnend_set", {{"mode", "notice"}}, ""},
      {"a later entry with a null config", speaker + "    turnEndMode: full\n- id: xiaoai-notify\n  config: ~\n", "xiaoai_pacing_set",
       kPacingArgs, ""},
      {"a later entry with a null config, turn-end", speaker + "    turnEndMode: full\n- id: xiaoai-notify\n  config: ~\n",
       "xiaoai_turnend_set", {{"mode", "off"}}, ""},
      // Numbers in other notations and quoted ones: a key that was not asked for stays as it was.
      {"a quoted excerpt limit", speaker + "    turnEndMode: full\n    excerptLimit: \"200\"\n", "xiaoai_pacing_set", kPacingArgs,
       "excerptLimit: \"200\"\n"},
      {"a hexadecimal excerpt limit", speaker + "    excerptLimit: 0x96\n", "xiaoai_pacing_set", kPacingArgs, "excerptLimit: 0x96\n"},
      {"an underscored excerpt limit", speaker + "    excerptLimit: 1_000\n", "xiaoai_pacing_set", kPacingArgs,
       "excerptLimit: 1_000\n"},
      {"a hexadecimal pacing value", speaker + "    chunkLimit: 0x1F4\n    chunkPauseCapMs: 30000.0\n", "xiaoai_turnend_set",
       {{"mode", "full"}}, "chunkLimit: 0x1F4\n"},
      {"a quoted excerpt limit in a later entry", speaker + "    turnEndMode: full\n- id: xiaoai-notify\n  config:\n    excerptLimit: '90'\n",
       "xiaoai_pacing_set", kPacingArgs, "excerptLimit: '90'\n"},
      // Keys that YAML tells apart, and a YAML 1.2 reader's comments.
      {"keys \"~\" and ~", speaker + "    turnEndMode: full\n    \"~\": 1\n    ~: 2\n", "xiaoai_pacing_set", kPacingArgs, ""},
      {"a next line in a comment", speaker + "    turnEndMode: full  # a\xC2\x85note\n", "xiaoai_turnend_set", {{"mode", "off"}}, ""},
      {"a line separator in a comment", speaker + "    turnEndMode: full  # a\xE2\x80\xA8turnEndMode: off\n", "xiaoai_pacing_set",
       kPacingArgs, "# a\xE2\x80\xA8turnEndMode: off\n"},
      {"a paragraph separator in a value", "web:\n  searchProvider: a\xE2\x80\xA9z\n  note: b\xE2\x80\xA9y\n", "search_provider_set",
       {{"provider", "deepseek-official"}}, "note: b\xE2\x80\xA9y\n"},
      // Layouts that take the edit in their own form.
      {"a trailing comma in a one-line config", speaker.substr(0, speaker.size() - 1) + " {volume: 40, }\n", "xiaoai_turnend_set",
       {{"mode", "full"}}, ""},
  };
  // Each command runs first; js-yaml then reads every file at once.
  struct Outcome {
    std::string reply, text, again_reply, again_text;
    Answers answers;
  };
  std::vector<Outcome> outcomes;
  std::vector<std::string> texts;
  for (const auto& c : cases) {
    test_support::write_file(patch(), c.file);
    Outcome outcome;
    outcome.reply = answer(run(c.command, c.args));
    outcome.text = written();
    outcome.answers = getters();
    // A second edit of the same kind changes nothing.
    outcome.again_reply = answer(run(c.command, c.args));
    outcome.again_text = written();
    outcomes.push_back(outcome);
    texts.push_back(c.file);
    texts.push_back(outcome.text);
  }
  const std::vector<Json> read = as_the_server_reads(texts);
  for (std::size_t at = 0; at < std::size(cases); ++at) {
    const auto& c = cases[at];
    const Outcome& outcome = outcomes[at];
    SCOPED_TRACE(c.name);
    const Json& before = read[2 * at];
    const Json& after = read[2 * at + 1];
    ASSERT_TRUE(before.contains("value")) << "the case's file does not load: " << before;
    if (!outcome.reply.starts_with("OK:")) {
      ADD_FAILURE() << outcome.reply << "\n" << c.file;
      continue;
    }
    if (!after.contains("value")) {
      ADD_FAILURE() << "js-yaml refuses the written file: " << after << "\n" << outcome.text;
      continue;
    }
    EXPECT_EQ(after["value"], expected_after(before["value"], c.command, c.args)) << outcome.text;
    if (!c.written_part.empty()) {
      EXPECT_NE(outcome.text.find(c.written_part), std::string::npos) << outcome.text;
    }
    expect_answers_as_the_server_reads(outcome.answers, after, outcome.text);
    EXPECT_EQ(outcome.again_reply.substr(0, 3), "OK:") << outcome.again_reply;
    EXPECT_EQ(outcome.again_text, outcome.text);
  }
}

// The getters read what the server reads, merges, numbers in other notations and nulls too;
// a file that they cannot read whole is an error, never the defaults.
TEST_F(SettingsYamlTypes, TheGettersReadAsTheServerOrSayWhyNot) {
  const std::string speaker = "plugins:\n- id: xiaoai-notify\n  config:\n";
  // 1,000 entries that are one mapping merging 100 others, the speaker's entry after them.
  std::string merges = "x:\n";
  for (int i = 0; i < 100; ++i) merges += "  - &m" + std::to_string(i) + " {k" + std::to_string(i) + ": 1}\n";
  merges += "y: &all\n  <<: [";
  for (int i = 0; i < 100; ++i) merges += (i ? ", *m" : "*m") + std::to_string(i);
  merges += "]\nplugins:\n";
  for (int i = 0; i < 1000; ++i) merges += "- *all\n";
  merges += "- id: xiaoai-notify\n  config:\n    turnEndMode: full\n    chunkLimit: 500\n";
  std::string empties = "plugins:\n";
  for (int i = 0; i < 101000; ++i) empties += "- {}\n";
  empties += "- id: xiaoai-notify\n  config:\n    turnEndMode: full\n    chunkLimit: 500\n";
  const std::string files[] = {
      merges,
      empties,
      speaker + "    chunkLimit: 0x1F4\n    msPerChar: 0o144\n    chunkIntervalMs: 1_000\n    chunkPauseCapMs: 30000.0\n",
      speaker + "    chunkLimit: \"500\"\n    msPerChar: !!int \"90\"\n    turnEndMode: ~\n- id: xiaoai-notify\n  config:\n    turnEndMode: notice\n",
      speaker + "    turnEndMode: \"\"\n- id: xiaoai-notify\n  config:\n    turnEndMode: excerpt\n",
      speaker + "    turnEndMode: full # a\xE2\x80\xA8turnEndMode: off\n    chunkLimit: 400  # b\xC2\x85msPerChar: 77\n",
  };
  std::vector<Answers> answers;
  for (const auto& file : files) {
    test_support::write_file(patch(), file);
    answers.push_back(getters());
  }
  const std::vector<Json> read = as_the_server_reads(std::vector<std::string>(std::begin(files), std::end(files)));
  for (std::size_t at = 0; at < std::size(files); ++at) expect_answers_as_the_server_reads(answers[at], read[at], files[at].substr(0, 300));

  // A chain of merges deeper than the reader follows: an error naming it, from every getter.
  std::string chain = "a0: &a0 {chunkLimit: 300}\n";
  for (int i = 1; i <= 300; ++i) chain += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " {<<: *a" + std::to_string(i - 1) + "}\n";
  chain += "plugins:\n- id: xiaoai-notify\n  config: *a300\n";
  test_support::write_file(patch(), chain);
  EXPECT_EQ(answer(run("xiaoai_turnend_get")), "ERR:读取 cordis.patch.yml 失败：合并键（<<）套用超过 256 层");
  EXPECT_EQ(answer(run("xiaoai_pacing_get")), "ERR:读取 cordis.patch.yml 失败：合并键（<<）套用超过 256 层");

  // Larger than the bound: an error, not the defaults.
  test_support::write_file(patch(), speaker + "    chunkLimit: 300\n" + std::string(1024 * 1024, '#') + "\nweb:\n  searchProvider: x\n");
  EXPECT_EQ(answer(run("xiaoai_turnend_get")), "ERR:读取 cordis.patch.yml 失败：文件超过 1 MiB");
  EXPECT_EQ(answer(run("xiaoai_pacing_get")), "ERR:读取 cordis.patch.yml 失败：文件超过 1 MiB");
  EXPECT_EQ(answer(run("search_provider_get")), "ERR:读取 cordis.patch.yml 失败：文件超过 1 MiB");
}

// What an edit writes stays within what the readers read: an edit that would pass the bound
// is refused, and the file still reads.
TEST_F(SettingsYamlTypes, AnEditStaysWithinTheBound) {
  const std::string head = "plugins:\n- id: xiaoai-notify\n  config:\n    turnEndMode: off\n";
  const std::string file = head + std::string(1024 * 1024 - head.size() - 1, '#') + "\n";
  ASSERT_EQ(file.size(), 1024u * 1024u);
  test_support::write_file(patch(), file);
  EXPECT_EQ(answer(run("xiaoai_turnend_set", {{"mode", "full"}})),
            "ERR:无法修改 " + patch().string() + "：修改后的内容会超过 1 MiB，文件未改动");
  EXPECT_EQ(written(), file);
  EXPECT_EQ(answer(run("xiaoai_turnend_get")), "OK:off");
  // An edit that keeps the size is made, and reads back.
  ASSERT_EQ(answer(run("xiaoai_turnend_set", {{"mode", "off"}})).substr(0, 3), "OK:");
  EXPECT_EQ(written(), file);
  test_support::write_file(patch(), head + std::string(1024 * 1024 - head.size() - 2, '#') + "\n");
  ASSERT_EQ(answer(run("xiaoai_turnend_set", {{"mode", "full"}})).substr(0, 3), "OK:");
  EXPECT_EQ(written().size(), 1024u * 1024u);
  EXPECT_EQ(answer(run("xiaoai_turnend_get")), "OK:full");
}

// Keys are told apart by their values as YAML reads them; refusals say in words what they
// cannot edit, never a place in a text the user has not seen.
TEST_F(SettingsYamlTypes, RefusalsNameTheCause) {
  const std::string speaker = "plugins:\n- id: xiaoai-notify\n  config:\n";
  const struct {
    std::string file, command;
    Json args;
    std::string reason;
  } cases[] = {
      {speaker + "    1: a\n    0x1: b\n", "xiaoai_turnend_set", {{"mode", "full"}}, "修改前的内容不是有效的 YAML（第 5 行：键 0x1 重复）"},
      {speaker + "    turnEndMode: !!int notice\n", "xiaoai_turnend_set", {{"mode", "full"}},
       "修改前的内容不是有效的 YAML（第 4 行：值 notice 不符合标签 !!int）"},
      {"plugins:\n- id: xiaoai-notify\n  ? config\n  : {turnEndMode: off}\n", "xiaoai_pacing_set", kPacingArgs,
       "xiaoai-notify 条目的 config 写成了显式键（? config），无法照此修改"},
      {"plugins: [{id: xiaoai-notify, config: {turnEndMode: off}},\n  {id: xiaoai-notify}]\n", "xiaoai_turnend_set", {{"mode", "full"}},
       "插件列表写在方括号里，无法合并其中的 xiaoai-notify 条目"},
  };
  for (const auto& c : cases) {
    test_support::write_file(patch(), c.file);
    EXPECT_EQ(answer(run(c.command, c.args)), "ERR:无法修改 " + patch().string() + "：" + c.reason + "，文件未改动") << c.file;
    EXPECT_EQ(written(), c.file);
  }
}

}  // namespace
