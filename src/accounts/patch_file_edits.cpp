#include "accounts/patch_file_edits.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <vector>

#include "accounts/yaml_document.h"
#include "core/text.h"

namespace accounts {
namespace {

using Lines = std::vector<std::string>;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The file's lines without its byte order mark, which the edits put back in front.
struct PatchLines {
  std::string_view mark;
  Lines lines;
};

PatchLines split_patch_text(std::string_view text) {
  PatchLines split;
  if (core::starts_with(text, kByteOrderMark)) {
    split.mark = kByteOrderMark;
    text.remove_prefix(kByteOrderMark.size());
  }
  split.lines = core::output_lines(text);
  return split;
}

std::size_t indentation(std::string_view line) { return line.size() - core::trim_start(line).size(); }

bool is_blank_or_comment(std::string_view line) {
  const std::string_view trimmed = core::trim_start(line);
  return trimmed.empty() || trimmed.front() == '#';
}

// Where a value's trailing comment begins: a "#" at its start or after white space; its size
// when it has none.
std::size_t comment_start(std::string_view value) {
  for (std::size_t at = 0; at < value.size(); ++at) {
    if (value[at] == '#' && (at == 0 || value[at - 1] == ' ' || value[at - 1] == '\t')) return at;
  }
  return value.size();
}

// A value without its trailing comment.
std::string_view without_comment(std::string_view value) { return core::trim(value.substr(0, comment_start(value))); }

// The value after `key` on the trimmed line, without a trailing comment; none when the line
// does not start with the key.
std::optional<std::string_view> value_after(std::string_view line, std::string_view key) {
  const std::string_view trimmed = core::trim(line);
  if (!core::starts_with(trimmed, key)) return std::nullopt;
  return without_comment(trimmed.substr(key.size()));
}

// The rest of the trimmed line after `key` and a colon, blanks allowed between them, as the
// pacing keys are read; none when the line does not start so.
std::optional<std::string_view> rest_after_key(std::string_view line, std::string_view key) {
  const std::string_view trimmed = core::trim(line);
  if (!core::starts_with(trimmed, key)) return std::nullopt;
  const std::string_view rest = core::trim_start(trimmed.substr(key.size()));
  if (!core::starts_with(rest, ":")) return std::nullopt;
  return rest.substr(1);
}

// A block list item: past its indentation a "-", then white space or the line's end.
bool is_list_item(std::string_view line) {
  const std::string_view rest = core::trim_start(line);
  return core::starts_with(rest, "-") && (rest.size() == 1 || core::trim_start(rest.substr(1)).size() < rest.size() - 1);
}

// The key of a mapping line ("name: value" or "name:"); the trimmed line when it has none.
std::string_view key_of(std::string_view line) {
  const std::string_view trimmed = core::trim(line);
  const std::size_t colon = trimmed.find(':');
  return colon == std::string_view::npos ? trimmed : core::trim(trimmed.substr(0, colon));
}

// The line after an entry's last line: the entry runs up to the first later line that is
// neither blank nor a comment and is indented no deeper than the entry's "-" (the next item of
// its list, or a line of another section), or to the end, and ends at its last line that is
// neither. The blank and comment lines after that head what follows, or close the file (a
// list of disabled entries commented out): they are not the entry's.
std::size_t entry_end(const Lines& lines, std::size_t entry) {
  const std::size_t dash = indentation(lines[entry]);
  std::size_t end = entry + 1;
  while (end < lines.size() && (is_blank_or_comment(lines[end]) || indentation(lines[end]) > dash)) ++end;
  while (end > entry + 1 && is_blank_or_comment(lines[end - 1])) --end;
  return end;
}

// A list item and its lines, from its dash's line up to its entry_end (a speaker block is the
// item of a speaker entry). Its keys stand at one column: that of the text after the dash and
// its blanks, or, for a dash alone on its line (a comment at most after it), that of the item's
// first line below it.
struct ListItem {
  std::size_t entry = 0;
  std::size_t end = 0;
  std::size_t dash = 0;  ///< the dash's column
  std::size_t keys = 0;  ///< the column of the item's keys
};

ListItem list_item(const Lines& lines, std::size_t at) {
  ListItem item{at, entry_end(lines, at), indentation(lines[at]), 0};
  const std::string_view content = core::trim_start(std::string_view(lines[at]).substr(item.dash + 1));
  item.keys = item.dash + 2;
  if (!content.empty() && content.front() != '#') {
    item.keys = lines[at].size() - content.size();
  } else {
    for (std::size_t below = at + 1; below < item.end; ++below) {
      if (is_blank_or_comment(lines[below])) continue;
      item.keys = indentation(lines[below]);
      break;
    }
  }
  return item;
}

// The value of an "id" key's line (plain or quoted, without a comment).
std::string_view id_value(std::string_view line) {
  std::string_view id = without_comment(line.substr(line.find(':') + 1));
  if (id.size() >= 2 && (id.front() == '"' || id.front() == '\'') && id.back() == id.front()) id = id.substr(1, id.size() - 2);
  return id;
}

// The id of the list item at `at`: the value of its "id" key, wherever the key stands among
// the item's keys (as list_item finds them); none when it has none. The item's lines are read
// only up to that key.
std::optional<std::string_view> item_id(const Lines& lines, std::size_t at) {
  const std::size_t dash = indentation(lines[at]);
  const std::string_view content = core::trim_start(std::string_view(lines[at]).substr(dash + 1));
  std::optional<std::size_t> keys;
  if (!content.empty() && content.front() != '#') {
    if (key_of(content) == "id") return id_value(content);
    keys = lines[at].size() - content.size();
  }
  for (std::size_t below = at + 1; below < lines.size(); ++below) {
    const std::string_view line = lines[below];
    if (is_blank_or_comment(line)) continue;
    const std::size_t indent = indentation(line);
    if (indent <= dash) break;
    if (!keys) keys = indent;
    if (indent == *keys && !is_list_item(line) && key_of(line) == "id") return id_value(line);
  }
  return std::nullopt;
}

// An entry: a list item that holds an id.
bool is_entry_line(const Lines& lines, std::size_t at) { return is_list_item(lines[at]) && item_id(lines, at).has_value(); }

// The speaker's entry is the one whose id is "xiaoai-notify".
bool is_speaker_entry_line(const Lines& lines, std::size_t at) {
  return is_list_item(lines[at]) && item_id(lines, at) == kSpeakerEntryId;
}

// The speaker blocks: each speaker entry and its lines.
std::vector<ListItem> speaker_blocks(const Lines& lines) {
  std::vector<ListItem> blocks;
  for (std::size_t at = 0; at < lines.size(); ++at) {
    if (!is_speaker_entry_line(lines, at)) continue;
    blocks.push_back(list_item(lines, at));
    at = blocks.back().end - 1;
  }
  return blocks;
}

// Blanks each block's dash, or puts it back (`mark` "-"): with the dash blanked, the text after
// it reads as the first key of the entry's mapping, at the column of its other keys.
void mark_dashes(Lines& lines, const std::vector<ListItem>& blocks, char mark) {
  for (const auto& block : blocks) lines[block.entry][block.dash] = mark;
}

// The lines as the speaker blocks' keys are read: each block's dash blanked.
Lines keys_view(Lines lines, const std::vector<ListItem>& blocks) {
  mark_dashes(lines, blocks, ' ');
  return lines;
}

// For each line of the keys view, whether it lies inside a speaker block.
std::vector<bool> speaker_block_lines(const Lines& lines, const std::vector<ListItem>& blocks) {
  std::vector<bool> inside(lines.size(), false);
  for (const auto& block : blocks) {
    for (std::size_t at = block.entry; at < block.end; ++at) inside[at] = true;
  }
  return inside;
}

// Where an entry is added: after the last item of the list that holds the given entry line,
// at that list's indentation, or as the first item of a list that has none; or at the end of
// the file under the key of a plugin list that it lacks.
struct Placement {
  std::size_t at = 0;
  std::size_t indent = 0;
  bool new_list_key = false;
};

// The key of a new plugin list after the text before it, set off by a blank line.
std::string list_key_after(std::string_view before) {
  return std::string(core::ends_with(before, "\n\n") ? "" : "\n") + "plugins:\n";
}

Placement placement_in_list(const Lines& lines, std::size_t entry) {
  const std::size_t dash = indentation(lines[entry]);
  std::size_t item = entry;
  for (std::size_t at = entry_end(lines, item); at < lines.size(); at = entry_end(lines, item)) {
    while (at < lines.size() && is_blank_or_comment(lines[at])) ++at;
    if (at == lines.size() || indentation(lines[at]) != dash || !core::starts_with(core::trim(lines[at]), "-")) break;
    item = at;
  }
  return {entry_end(lines, item), dash, false};
}

// The speaker's list, else the list of the file's first entry (an outer list comes before the
// lists nested in its entries).
std::optional<std::size_t> first_entry(const Lines& lines, bool speaker_only) {
  for (std::size_t at = 0; at < lines.size(); ++at) {
    if (speaker_only ? is_speaker_entry_line(lines, at) : is_entry_line(lines, at)) return at;
  }
  return std::nullopt;
}

// A plain value that YAML reads as null.
bool is_null_value(std::string_view value) { return value == "~" || value == "null" || value == "Null" || value == "NULL"; }

// A top-level "plugins" key that holds no item yet: its value, before a comment, is "[]"
// (blanks allowed inside) or a null ("~", "null"), or nothing with no deeper line or item of its
// own below it. The key's line as it stands once the entry goes below it: "plugins:" and its
// comment.
std::optional<std::string> emptied_plugin_key(const Lines& lines, std::size_t at) {
  constexpr std::string_view kKey = "plugins:";
  const std::string_view line = lines[at];
  if (!core::starts_with(line, kKey)) return std::nullopt;
  const std::string_view rest = line.substr(kKey.size());
  const std::string_view value = without_comment(rest);
  if (value.empty()) {
    auto next = std::find_if(lines.begin() + static_cast<std::ptrdiff_t>(at) + 1, lines.end(),
                             [](const std::string& later) { return !is_blank_or_comment(later); });
    if (next != lines.end() && (indentation(*next) > 0 || core::starts_with(*next, "-"))) return std::nullopt;
    return std::string(line);
  }
  const bool empty_list = value.front() == '[' && value.back() == ']' && core::is_blank(value.substr(1, value.size() - 2));
  if (!empty_list && !is_null_value(value)) return std::nullopt;
  const std::size_t value_end = static_cast<std::size_t>(value.data() - rest.data()) + value.size();
  return std::string(kKey) + std::string(rest.substr(value_end));
}

// The first item of the top-level "plugins" list, or of the file's own list when its first
// line of content is an item: items that need not be entries.
std::optional<std::size_t> first_plugin_item(const Lines& lines) {
  const auto content = [&lines](std::size_t from) {
    while (from < lines.size() && is_blank_or_comment(lines[from])) ++from;
    return from;
  };
  const std::size_t first = content(0);
  if (first < lines.size() && is_list_item(lines[first])) return first;
  for (std::size_t at = first; at < lines.size(); ++at) {
    if (!core::starts_with(lines[at], "plugins:") || !without_comment(std::string_view(lines[at]).substr(8)).empty()) continue;
    const std::size_t item = content(at + 1);
    if (item < lines.size() && is_list_item(lines[item])) return item;
  }
  return std::nullopt;
}

// Where the document's text ends: at its end marker "..." when only blank and comment lines
// follow it (text after the marker would be another document), else at the end of the file.
std::size_t document_end(const Lines& lines) {
  std::size_t last = lines.size();
  while (last > 0 && is_blank_or_comment(lines[last - 1])) --last;
  if (last == 0) return lines.size();
  const std::string_view line = lines[last - 1];
  const bool marker = core::starts_with(line, "...") && without_comment(line.substr(3)).empty() &&
                      (line.size() == 3 || line[3] == ' ' || line[3] == '\t');
  return marker ? last - 1 : lines.size();
}

// After the speaker's list; else into the empty top-level plugin list (whose line may change);
// else after the top-level plugin list (or the file's own list); else after the list of the
// file's first entry. A file without any: when it holds anything (a list would not parse after
// a mapping), under a new "plugins" key at the end of its document; an empty file becomes the
// list itself.
Placement placement_for_new_entry(Lines& lines) {
  if (auto speaker = first_entry(lines, true)) return placement_in_list(lines, *speaker);
  for (std::size_t at = 0; at < lines.size(); ++at) {
    if (auto key = emptied_plugin_key(lines, at)) {
      lines[at] = *key;
      return {at + 1, 0, false};
    }
  }
  if (auto item = first_plugin_item(lines)) return placement_in_list(lines, *item);
  if (auto entry = first_entry(lines, false)) return placement_in_list(lines, *entry);
  return {document_end(lines), 0, !std::all_of(lines.begin(), lines.end(), is_blank_or_comment)};
}

// The lines of a block text (each ended by a line feed) with `indent` blanks before every
// non-empty one.
std::string indented(std::string_view block, std::size_t indent) {
  std::string text;
  const std::string prefix(indent, ' ');
  for (const auto& line : core::output_lines(block)) {
    if (!line.empty()) text += prefix + line;
    text += '\n';
  }
  return text;
}

// The lines before `at`, each followed by a line feed, then `block`, then the rest.
std::string joined_around(std::string_view mark, const Lines& lines, std::size_t at, std::string_view block) {
  std::string text(mark);
  for (std::size_t i = 0; i < at; ++i) text += lines[i] + "\n";
  text += block;
  for (std::size_t i = at; i < lines.size(); ++i) text += lines[i] + "\n";
  return text;
}

// One key of a mapping written as lines: the blank and comment lines before it from `start`,
// its own line `line`, and the deeper lines after it up to `end`.
struct KeyLines {
  std::string key;
  std::size_t indent = 0;  ///< the indentation of the mapping's keys
  std::size_t start = 0, line = 0, end = 0;
};

// The keys of the mapping written as lines [begin, end); blank and comment lines after the
// last key are nobody's.
std::vector<KeyLines> mapping_keys(const Lines& lines, std::size_t begin, std::size_t end) {
  std::vector<KeyLines> keys;
  std::optional<std::size_t> indent;
  std::size_t pending = begin;  // the first blank or comment line not yet given to a key
  for (std::size_t at = begin; at < end; ++at) {
    if (is_blank_or_comment(lines[at])) continue;
    if (!indent || indentation(lines[at]) <= *indent) {
      indent = indent.value_or(indentation(lines[at]));
      keys.push_back({std::string(key_of(lines[at])), *indent, pending, at, at + 1});
    }
    keys.back().end = at + 1;
    pending = at + 1;
  }
  return keys;
}

// A key's lines moved from its mapping's indentation to `indent`, their relative indentation
// kept (a comment shallower than the mapping goes to `indent`).
Lines reindented(const Lines& lines, const KeyLines& key, std::size_t indent) {
  Lines moved;
  for (std::size_t at = key.start; at < key.end; ++at) {
    const std::string& line = lines[at];
    const std::size_t own = indentation(line);
    const std::size_t depth = own >= key.indent ? own - key.indent : 0;
    moved.push_back(core::is_blank(line) ? std::string() : std::string(indent + depth, ' ') + std::string(core::trim_start(line)));
  }
  return moved;
}

// The other keys of the speaker blocks, in the order first seen; a later block's key replaces
// an earlier one's lines.
struct CarriedKeys {
  std::vector<std::string> order;
  std::map<std::string, Lines> lines;
  void add(const Lines& file_lines, const KeyLines& key, std::size_t indent) {
    if (!lines.count(key.key)) order.push_back(key.key);
    lines[key.key] = reindented(file_lines, key, indent);
  }
  std::string text() const {
    std::string joined;
    for (const auto& key : order) {
      for (const auto& line : lines.at(key)) joined += line + "\n";
    }
    return joined;
  }
};

// True when one of the key's lines reads as a key that the pacing entry writes (so that the
// readers would take it for the entry's own).
bool holds_pacing_key_line(const Lines& lines, const KeyLines& key) {
  for (std::size_t at = key.start; at < key.end; ++at) {
    for (const auto own : kSpeakerConfigKeys) {
      if (rest_after_key(lines[at], own)) return true;
    }
  }
  return false;
}

// A "config:" line with nothing after it opens the mapping below it.
bool opens_config_mapping(const Lines& lines, const KeyLines& key) {
  return key.key == "config" && value_after(lines[key.line], "config:") == std::string_view();
}

// The indentation of the keys of a speaker block's "config" mapping other than turnEndMode;
// none when it holds no other key. `lines` is the keys view.
std::optional<std::size_t> config_key_indentation(const Lines& lines, const ListItem& block) {
  for (const auto& key : mapping_keys(lines, block.entry, block.end)) {
    if (!opens_config_mapping(lines, key)) continue;
    for (const auto& child : mapping_keys(lines, key.line + 1, key.end)) {
      if (child.key != "turnEndMode") return child.indent;
    }
  }
  return std::nullopt;
}

// Takes the keys of a speaker block other than its id and those the pacing entry writes: the
// entry's own (to go two blanks deeper than its "-") and those of its "config" mapping (four
// blanks). A key whose lines hold such a key's line is not taken (the check then tells what is
// lost). `lines` is the keys view.
void carry_other_keys(const Lines& lines, const ListItem& block, CarriedKeys& entry_keys, CarriedKeys& config_keys) {
  for (const auto& key : mapping_keys(lines, block.entry, block.end)) {
    if (key.key == "id") continue;
    if (opens_config_mapping(lines, key)) {
      for (const auto& child : mapping_keys(lines, key.line + 1, key.end)) {
        if (!is_speaker_config_key(child.key) && !holds_pacing_key_line(lines, child)) config_keys.add(lines, child, 4);
      }
    } else if (!is_speaker_config_key(key.key) && !holds_pacing_key_line(lines, key)) {
      entry_keys.add(lines, key, 2);
    }
  }
}

// The speaker entries' "config" written on one line, carried into the block mapping that the
// edits work on: a flow mapping's entries become its lines, each as written, two blanks deeper
// than the key; "~", "null" and "{}" leave the key alone on its line. A comment stays on the
// key's line. `left` is the first such line that cannot be carried (an alias, an anchor, a
// tag, another scalar, a flow mapping that goes on below its line).
struct CarriedConfigs {
  Lines lines;
  std::optional<std::size_t> left;
};

CarriedConfigs carry_one_line_configs(Lines lines) {
  CarriedConfigs carried;
  const auto blocks = speaker_blocks(lines);
  mark_dashes(lines, blocks, ' ');  // read as the keys view, in place: the lines may be many
  std::vector<std::pair<std::size_t, Lines>> replaced;  // a config line and the lines it becomes, in order
  for (const auto& block : blocks) {
    for (const auto& key : mapping_keys(lines, block.entry, block.end)) {
      if (key.key != "config") continue;
      const std::size_t after_key = lines[key.line].find(':') + 1;
      const std::string_view rest = std::string_view(lines[key.line]).substr(after_key);
      const std::string_view value = without_comment(rest);
      if (value.empty()) continue;
      const bool alone = key.end == key.line + 1;  // no deeper line of its own below it
      std::string head = lines[key.line].substr(0, after_key);
      if (key.line == block.entry) head[block.dash] = '-';
      const auto with_comment = [&head](std::string_view tail) {
        const std::string_view comment = core::trim(tail);
        return comment.empty() ? head : head + "  " + std::string(comment);
      };
      if (is_null_value(value)) {
        if (alone) replaced.push_back({key.line, {with_comment(rest.substr(comment_start(rest)))}});
        continue;
      }
      const auto flow = alone ? read_flow_mapping(rest) : std::nullopt;
      if (!flow) {
        if (!carried.left) carried.left = key.line;
        continue;
      }
      Lines config = {with_comment(rest.substr(flow->end))};
      for (const auto& [name, entry_value] : flow->entries) {
        config.push_back(std::string(key.indent + 2, ' ') + name + (entry_value.empty() ? ":" : ": " + entry_value));
      }
      replaced.push_back({key.line, std::move(config)});
    }
  }
  mark_dashes(lines, blocks, '-');
  if (replaced.empty()) {
    carried.lines = std::move(lines);
    return carried;
  }
  auto next = replaced.begin();
  for (std::size_t at = 0; at < lines.size(); ++at) {
    if (next != replaced.end() && next->first == at) {
      for (auto& line : next->second) carried.lines.push_back(std::move(line));
      ++next;
    } else {
      carried.lines.push_back(std::move(lines[at]));
    }
  }
  return carried;
}

// The file's lines as every speaker edit and reader sees them: one-line configs carried.
PatchLines speaker_patch_lines(std::string_view text) {
  PatchLines file = split_patch_text(text);
  file.lines = carry_one_line_configs(std::move(file.lines)).lines;
  return file;
}

}  // namespace

std::optional<std::size_t> one_line_config_line(std::string_view text) {
  const auto left = carry_one_line_configs(split_patch_text(text).lines).left;
  if (!left) return std::nullopt;
  return *left + 1;
}

bool is_own_comment_line(std::string_view line) {
  for (const auto own : kOwnCommentLines) {
    if (line == own) return true;
  }
  return false;
}

bool is_speaker_config_key(std::string_view key) {
  for (const auto own : kSpeakerConfigKeys) {
    if (key == own) return true;
  }
  return false;
}

std::optional<std::int64_t> parse_patch_integer(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulated as a negative number, whose range includes the smallest signed value.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  if (value == kMin) return std::nullopt;
  return -value;
}

std::string read_turn_end_mode(std::string_view text) {
  Lines lines = speaker_patch_lines(text).lines;
  const auto blocks = speaker_blocks(lines);
  mark_dashes(lines, blocks, ' ');
  const std::vector<bool> in_speaker_block = speaker_block_lines(lines, blocks);
  // The speaker entry's own line first, as the edit writes it; else the first one anywhere.
  for (const bool speaker_only : {true, false}) {
    for (std::size_t at = 0; at < lines.size(); ++at) {
      if (speaker_only && !in_speaker_block[at]) continue;
      if (auto value = value_after(lines[at], "turnEndMode:")) return value->empty() ? "off" : std::string(*value);
    }
  }
  return "off";
}

std::string write_turn_end_mode(std::string_view text, std::string_view mode) {
  PatchLines file = speaker_patch_lines(text);
  Lines& lines = file.lines;
  bool replaced = false;
  const auto blocks = speaker_blocks(lines);
  const Lines view = keys_view(lines, blocks);
  for (const auto& block : blocks) {
    // At the indentation of the config's other keys, or two blanks deeper than the entry's.
    const std::size_t indent = config_key_indentation(view, block).value_or(block.keys + 2);
    const std::string line = std::string(indent, ' ') + "turnEndMode: " + std::string(mode);
    for (std::size_t at = block.entry + 1; at < block.end; ++at) {
      if (!value_after(lines[at], "turnEndMode:")) continue;
      lines[at] = line;
      replaced = true;
    }
  }
  if (replaced) return joined_around(file.mark, lines, lines.size(), "");
  const std::string mode_text(mode);
  const std::string appendix =
      text.find("xiaoai-notify") != std::string_view::npos
          ? "\n# 补充：回合结束行为（由随口说/账号窗口写入）\n"
            "- id: xiaoai-notify\n"
            "  config:\n"
            "    turnEndMode: " + mode_text + "\n"
            "    excerptLimit: 120\n"
          : "\n# 6) 小爱播报（xiaoai-notify）回合结束行为：\n"
            "#    off=不处理 / notice=完成通知 / excerpt=摘要 / full=全文；改后重启应用生效\n"
            "- id: xiaoai-notify\n"
            "  config:\n"
            "    turnEndMode: " + mode_text + "\n"
            "    excerptLimit: 120\n";
  const Placement place = placement_for_new_entry(lines);
  const std::string entry = indented(appendix, place.indent);
  if (!place.new_list_key) return joined_around(file.mark, lines, place.at, entry);
  std::string written(file.mark);
  for (std::size_t i = 0; i < place.at; ++i) written += lines[i] + "\n";
  written += list_key_after(written) + entry;
  for (std::size_t i = place.at; i < lines.size(); ++i) written += lines[i] + "\n";
  return written;
}

XiaoaiPacing read_pacing(std::string_view text) {
  XiaoaiPacing pacing;
  const std::pair<std::string_view, std::int64_t XiaoaiPacing::*> keys[] = {
      {"chunkLimit", &XiaoaiPacing::chunk_limit},
      {"msPerChar", &XiaoaiPacing::ms_per_char},
      {"chunkIntervalMs", &XiaoaiPacing::chunk_interval_ms},
      {"chunkPauseCapMs", &XiaoaiPacing::chunk_pause_cap_ms},
  };
  Lines lines = speaker_patch_lines(text).lines;
  const auto blocks = speaker_blocks(lines);
  mark_dashes(lines, blocks, ' ');
  const std::vector<bool> in_speaker_block = speaker_block_lines(lines, blocks);
  for (std::size_t at = 0; at < lines.size(); ++at) {
    if (!in_speaker_block[at]) continue;
    for (const auto& [key, member] : keys) {
      const auto rest = rest_after_key(lines[at], key);
      if (!rest) continue;
      if (auto value = parse_patch_integer(without_comment(*rest))) pacing.*member = *value;
    }
  }
  return pacing;
}

std::string write_pacing(std::string_view text, const XiaoaiPacing& pacing) {
  PatchLines file = speaker_patch_lines(text);
  Lines& lines = file.lines;
  std::string mode = "off";
  std::int64_t excerpt_limit = 120;
  std::vector<bool> removed(lines.size(), false);
  CarriedKeys entry_keys, config_keys;
  // The new entry goes at the end of the list that holds the last speaker block, at its
  // indentation.
  const auto blocks = speaker_blocks(lines);
  const Lines view = keys_view(lines, blocks);
  const Placement place = blocks.empty() ? placement_for_new_entry(lines) : placement_in_list(lines, blocks.back().entry);
  std::size_t scanned = 0;
  for (const auto& block : blocks) {
    for (std::size_t at = block.entry; at < block.end; ++at) {
      if (auto value = value_after(view[at], "turnEndMode:"); value && !value->empty()) mode = *value;
      if (auto value = value_after(view[at], "excerptLimit:")) {
        if (auto number = parse_patch_integer(*value)) excerpt_limit = *number;
      }
    }
    carry_other_keys(view, block, entry_keys, config_keys);
    // The comment lines that this program wrote above the entry go with it, or every save
    // would leave another copy of them behind.
    std::size_t start = block.entry;
    while (start > scanned && is_own_comment_line(core::trim(lines[start - 1]))) --start;
    for (std::size_t at = start; at < block.end; ++at) removed[at] = true;
    scanned = block.end;
  }
  // Where the entry goes among the kept lines.
  const auto removed_end = removed.begin() + static_cast<std::ptrdiff_t>(place.at);
  const auto kept_before_place = static_cast<std::size_t>(std::count(removed.begin(), removed_end, false));
  Lines kept;
  for (std::size_t at = 0; at < lines.size(); ++at) {
    if (!removed[at]) kept.push_back(lines[at]);
  }
  std::string before(file.mark);
  for (std::size_t i = 0; i < kept_before_place; ++i) {
    if (i > 0) before += '\n';
    before += kept[i];
  }
  if (before.size() > file.mark.size() && before.back() != '\n') before += '\n';
  const std::string entry =
      "\n# 6) 小爱播报（xiaoai-notify）运行参数：\n"
      "#    turnEndMode: off/notice/excerpt/full；chunkLimit=分段字数；\n"
      "#    msPerChar=单字毫秒；chunkIntervalMs=段间固定毫秒；chunkPauseCapMs=单段等待上限\n"
      "- id: xiaoai-notify\n"
      "  config:\n"
      "    turnEndMode: " + mode + "\n"
      "    excerptLimit: " + std::to_string(excerpt_limit) + "\n"
      "    chunkLimit: " + std::to_string(pacing.chunk_limit) + "\n"
      "    msPerChar: " + std::to_string(pacing.ms_per_char) + "\n"
      "    chunkIntervalMs: " + std::to_string(pacing.chunk_interval_ms) + "\n"
      "    chunkPauseCapMs: " + std::to_string(pacing.chunk_pause_cap_ms) + "\n" +
      config_keys.text() + entry_keys.text();
  if (place.new_list_key) before += list_key_after(before);
  std::string result = before + indented(entry, place.indent);
  for (std::size_t i = kept_before_place; i < kept.size(); ++i) result += kept[i] + "\n";
  return result;
}

std::string read_search_provider(std::string_view text) {
  for (const auto& line : split_patch_text(text).lines) {
    if (auto value = value_after(line, "searchProvider:")) return std::string(*value);
  }
  return std::string();
}

std::optional<std::string> write_search_provider(std::string_view text, std::string_view provider) {
  PatchLines file = split_patch_text(text);
  bool replaced = false;
  for (auto& line : file.lines) {
    if (!value_after(line, "searchProvider:")) continue;
    line = line.substr(0, indentation(line)) + "searchProvider: " + std::string(provider);
    replaced = true;
  }
  if (!replaced) return std::nullopt;
  return joined_around(file.mark, file.lines, file.lines.size(), "");
}

}  // namespace accounts
