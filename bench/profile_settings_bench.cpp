// The profile patch file's readers and an edit on a deep 1 MiB profile (nested list items, the
// speaker entry last) against the reference parser's own reading of the same text, event by
// event: the account page's two reads against two parses (goal: the ratio at most 1.50, and
// each read well within 0.5 s), and a pacing edit with its check against the three parses it
// needs (goal 3.00: the check compares the two documents whole).
//
//   profile_settings_bench        BENCH_PAIRS (default 9)

#include <yaml.h>

#include <cstdio>
#include <string>

#include "accounts/patch_file_check.h"
#include "accounts/patch_file_edits.h"
#include "paired_timing.h"

namespace {

// Plugins whose configs hold lists of items nested 100 deep (two collections a level, within the reader's 256), up to just under 1 MiB, then the
// speaker entry.
std::string deep_profile() {
  const std::string speaker = "- id: xiaoai-notify\n  config:\n    turnEndMode: notice\n    chunkLimit: 300\n";
  std::string text = "plugins:\n";
  for (int plugin = 0;; ++plugin) {
    std::string entry = "- id: plugin-" + std::to_string(plugin) + "\n  config:\n    tree:\n";
    for (int depth = 0; depth < 100; ++depth) entry += std::string(4 + 2 * depth, ' ') + "- n" + std::to_string(depth) + ":\n";
    entry += std::string(4 + 2 * 100, ' ') + "- leaf\n";
    if (text.size() + entry.size() + speaker.size() > accounts::kPatchFileLimit) break;
    text += entry;
  }
  return text + speaker;
}

// The reference parser's reading of the text, every event taken and freed.
std::size_t parse_events(const std::string& text) {
  yaml_parser_t parser;
  yaml_parser_initialize(&parser);
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  std::size_t events = 0;
  yaml_event_t event;
  while (yaml_parser_parse(&parser, &event)) {
    ++events;
    const bool end = event.type == YAML_STREAM_END_EVENT;
    yaml_event_delete(&event);
    if (end) break;
  }
  yaml_parser_delete(&parser);
  return events;
}

}  // namespace

int main() {
  const int pairs = bench::pairs_from_env(9);
  const std::string profile = deep_profile();
  std::printf("profile: %zu bytes, %zu parser events\n", profile.size(), parse_events(profile));
  const auto mode = accounts::read_turn_end_mode(profile);
  if (!mode.ok() || *mode != "notice" || accounts::read_pacing(profile).value().chunk_limit != 300) {
    std::fprintf(stderr, "the readers do not find the speaker entry\n");
    return 1;
  }
  std::size_t sink = 0;
  const auto reads = bench::interleave(
      pairs,
      [&] {
        sink += accounts::read_turn_end_mode(profile)->size();
        sink += static_cast<std::size_t>(accounts::read_pacing(profile).value().chunk_limit);
      },
      [&] { sink += parse_events(profile) + parse_events(profile); });
  bench::report("xiaoai_turnend_get and xiaoai_pacing_get reads", "the two reads", "two parses by libyaml", reads, 1.50);

  const accounts::XiaoaiPacing pacing{1000, 250, 20000, 200};
  const auto edits = bench::interleave(
      pairs,
      [&] {
        const auto edited = accounts::write_pacing(profile, pacing);
        const auto check = accounts::check_speaker_edit(profile, *edited,
                                                        {{"chunkLimit", "250"}, {"msPerChar", "200"},
                                                         {"chunkIntervalMs", "1000"}, {"chunkPauseCapMs", "20000"}});
        if (!check.ok()) std::abort();
        sink += edited->size();
      },
      [&] { sink += parse_events(profile) + parse_events(profile) + parse_events(profile); });
  bench::report("xiaoai_pacing_set edit and check", "the edit and its check", "three parses by libyaml", edits, 3.00);
  return sink == 0 ? 1 : 0;
}
