// The line splitting of a child's output, over streams held in memory and handed out in chunks.

#include "platform/buffered_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using platform::kLineLimit;

constexpr std::size_t kChunk = 64 * 1024;

// A stream made of runs of one text repeated, handed out kChunk bytes at a time.
struct Stream {
  struct Run {
    std::string text;
    std::size_t times = 1;
  };
  std::vector<Run> runs;
  std::size_t run = 0, done = 0;  // the run being handed out, and its bytes already out
  std::size_t delivered = 0;

  bool read_more(std::string& into) {
    std::size_t room = kChunk;
    while (room > 0 && run < runs.size()) {
      const Run& r = runs[run];
      const std::size_t size = r.text.size() * r.times;
      const std::size_t take = std::min(room, size - done);
      if (r.text.size() == 1) into.append(take, r.text[0]);
      else for (std::size_t at = done; at < done + take; ++at) into += r.text[at % r.text.size()];
      done += take;
      room -= take;
      if (done == size) ++run, done = 0;
    }
    delivered += kChunk - room;
    return room < kChunk;
  }
};

// Every read until the end, each as "end", "failed: {text}", the line itself when short, or
// "{n} x" for a long line of x; and the bytes taken from the stream at each read.
std::vector<std::string> reads_of(Stream& stream, std::vector<std::size_t>* delivered = nullptr) {
  platform::LineBuffer buffer;
  std::vector<std::string> reads;
  while (reads.size() < 10) {
    auto read = platform::next_buffered_line(buffer, [&](std::string& into) { return stream.read_more(into); });
    if (delivered) delivered->push_back(stream.delivered);
    if (!read) {
      reads.push_back("end");
      break;
    }
    if (!read->ok()) {
      reads.push_back("failed: " + read->error());
    } else if (read->value().size() > 100) {
      const bool all_x = read->value().find_first_not_of('x') == std::string::npos;
      reads.push_back(std::to_string(read->value().size()) + (all_x ? " x" : " mixed"));
    } else {
      reads.push_back(read->value());
    }
  }
  return reads;
}

const std::string kFailed = std::string("failed: ") + platform::kLineTooLongText;

TEST(NextBufferedLine, ALineLongerThanTheLimitFailsAndTheReadingGoesOnAfterIt) {
  const std::string limit = std::to_string(kLineLimit) + " x";
  struct Case {
    const char* name;
    std::vector<Stream::Run> runs;
    std::vector<std::string> reads;
  } cases[] = {
      {"short lines, the last without a line feed", {{"one\n"}, {"\n"}, {"two"}}, {"one", "", "two", "end"}},
      {"a line at the limit", {{"x", kLineLimit}, {"\nnext\n"}}, {limit, "next", "end"}},
      {"the last line at the limit, without a line feed", {{"a\n"}, {"x", kLineLimit}}, {"a", limit, "end"}},
      {"a line one byte past the limit", {{"x", kLineLimit + 1}, {"\nnext\n"}}, {kFailed, "next", "end"}},
      {"a line past the limit whose line feed comes in the same chunk",
       {{"a\n"}, {"x", kLineLimit + 10}, {"\nnext"}}, {"a", kFailed, "next", "end"}},
      {"a line far past the limit, then more", {{"x", 3 * kLineLimit}, {"\nnext\n"}, {"last\n"}},
       {kFailed, "next", "last", "end"}},
      {"two long lines in a row", {{"x", 2 * kLineLimit}, {"\n"}, {"y", kLineLimit + 1}, {"\nz\n"}},
       {kFailed, kFailed, "z", "end"}},
      {"the last line past the limit, without a line feed", {{"x", 2 * kLineLimit}}, {kFailed, "end"}},
  };
  for (const auto& c : cases) {
    Stream stream{c.runs};
    EXPECT_EQ(reads_of(stream), c.reads) << c.name;
  }
}

TEST(NextBufferedLine, ALineWithoutEndFailsOnceTheLimitIsRead) {
  // The stream would hand out a line of 64 MiB: the failure comes with a chunk past the limit.
  Stream stream{{{"x", 4 * kLineLimit}}};
  std::vector<std::size_t> delivered;
  EXPECT_EQ(reads_of(stream, &delivered), (std::vector<std::string>{kFailed, "end"}));
  ASSERT_FALSE(delivered.empty());
  EXPECT_LE(delivered[0], kLineLimit + kChunk);
}

}  // namespace
