#include "core/shell_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "core/text.h"
#include "support/test_support.h"

namespace {

using namespace std::chrono;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;

system_clock::time_point at(microseconds since_epoch) {
  return system_clock::time_point(duration_cast<system_clock::duration>(since_epoch));
}

TEST(FormatLogLine, WritesTimeOfDaySequenceAndMessage) {
  const auto day = hours(24);
  struct Case {
    microseconds time;
    std::uint32_t sequence;
    std::string message;
    std::string expected;
  } cases[] = {
      {microseconds(0), 0, "start", "00:00:00.000 #0000 start\n"},
      {hours(13) + minutes(5) + seconds(9) + microseconds(7999), 42, "m",
       "13:05:09.007 #0042 m\n"},                                         // truncated, not rounded
      {day * 20000 + hours(23) + minutes(59) + seconds(59) + microseconds(999999), 9999, "x",
       "23:59:59.999 #9999 x\n"},
      {day * 3, 10000, "five digits", "00:00:00.000 #10000 five digits\n"},
      {seconds(1), 4294967295u, "max", "00:00:01.000 #4294967295 max\n"},
      {-day * 400 - seconds(5), 7, "before 1970", "00:00:00.000 #0007 before 1970\n"},
      {microseconds(1500), 1, " a b ", "00:00:00.001 #0001  a b \n"},  // blanks kept
      {microseconds(0), 2, "", "00:00:00.000 #0002 \n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::format_log_line(at(c.time), c.sequence, c.message), c.expected);
  }
}

// Outside text reaches log messages (a login, a path, git's words): every control character is
// escaped, so that one call writes exactly one line. Other text, UTF-8 and "\\" included, stays.
TEST(FormatLogLine, EscapesControlCharactersSoThatOneCallIsOneLine) {
  const struct {
    std::string message;
    std::string written;
  } cases[] = {
      {"a\nb", "a\\nb"},
      {"a\r\nb", "a\\r\\nb"},
      {"tab\there", "tab\\there"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"\x01\x1b[31m\x1f", "\\x01\\x1b[31m\\x1f"},
      {"del\x7f", "del\\x7f"},
      {"鹿灯 C:\\Users\\a ~", "鹿灯 C:\\Users\\a ~"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::format_log_line(at(microseconds(0)), 3, c.message), "00:00:00.000 #0003 " + c.written + "\n")
        << c.written;
  }
}

class ShellLogFile : public ::testing::Test {
 protected:
  std::filesystem::path log_path() const { return home_.path() / "desktop-tandrel.log"; }
  core::ShellLog make_log(std::filesystem::path folder, std::uint32_t first = 0) {
    return core::ShellLog([folder] { return test_support::text_of(folder); },
                          [] { return at(hours(1) + microseconds(2003)); }, first);
  }
  TempDir home_;
};

TEST_F(ShellLogFile, NumbersLinesFromZeroAndAppends) {
  auto log = make_log(home_.path());
  EXPECT_TRUE(log.append("one"));
  EXPECT_TRUE(log.append("two\nthree"));
  EXPECT_TRUE(log.append("four"));
  EXPECT_EQ(read_file(log_path()),
            "01:00:00.002 #0000 one\n"
            "01:00:00.002 #0001 two\\nthree\n"
            "01:00:00.002 #0002 four\n");
}

TEST_F(ShellLogFile, KeepsWhatTheFileAlreadyHolds) {
  test_support::write_file(log_path(), "earlier\n");
  auto log = make_log(home_.path());
  log.append("next");
  EXPECT_EQ(read_file(log_path()), "earlier\n01:00:00.002 #0000 next\n");
}

TEST_F(ShellLogFile, CreatesMissingFolders) {
  const auto nested = home_.path() / "a" / "b" / "home";
  auto log = make_log(nested);
  EXPECT_TRUE(log.append("made"));
  EXPECT_EQ(read_file(nested / "desktop-tandrel.log"), "01:00:00.002 #0000 made\n");
}

TEST_F(ShellLogFile, LostLineUsesNoNumber) {
  const auto blocked = home_.path() / "blocked";
  std::filesystem::create_directories(blocked / "desktop-tandrel.log");  // a folder, not a file
  std::filesystem::path folder = blocked;
  core::ShellLog log([&folder] { return folder.string(); },
                     [] { return at(microseconds(0)); });
  EXPECT_TRUE(!log.append("lost"));
  EXPECT_EQ(log.next_sequence(), 0u);
  folder = home_.path();
  EXPECT_TRUE(log.append("kept"));
  EXPECT_EQ(read_file(log_path()), "00:00:00.000 #0000 kept\n");
}

TEST_F(ShellLogFile, FolderThatCannotBeCreatedLosesTheLine) {
  std::ofstream(home_.path() / "plain-file") << "x";
  auto log = make_log(home_.path() / "plain-file" / "below");
  EXPECT_FALSE(log.append("lost"));
  EXPECT_EQ(log.next_sequence(), 0u);
}

TEST_F(ShellLogFile, CounterWrapsAfterItsMaximum) {
  auto log = make_log(home_.path(), 4294967295u);
  log.append("last");
  log.append("wrapped");
  EXPECT_EQ(read_file(log_path()),
            "01:00:00.002 #4294967295 last\n"
            "01:00:00.002 #0000 wrapped\n");
}

// Enough writers that an append made of a seek and a write (the Windows C runtime's, and wine's
// own) loses lines in every run.
TEST_F(ShellLogFile, ConcurrentWritersGetUniqueNumbersAndWholeLines) {
  auto log = make_log(home_.path());
  constexpr int kThreads = 16, kLines = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kLines; ++i) log.append("writer " + std::to_string(t));
    });
  }
  for (auto& thread : threads) thread.join();
  const auto lines = core::output_lines(read_file(log_path()).value_or(""));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  const std::regex shape(R"(01:00:00\.002 #(\d{4,}) writer \d+)");
  std::set<int> numbers;
  for (const auto& line : lines) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, shape)) << line;
    numbers.insert(std::stoi(match[1]));
  }
  EXPECT_EQ(numbers.size(), lines.size());
  EXPECT_EQ(*numbers.begin(), 0);
  EXPECT_EQ(*numbers.rbegin(), kThreads * kLines - 1);
}

TEST(AppendLogLine, WritesIntoKelHomeAndCreatesIt) {
  TempDir scratch;
  const auto home = scratch / "鹿灯 not" / "yet";
  ScopedEnv kel("KEL_HOME", test_support::text_of(home));
  core::append_log_line("first");
  core::append_log_line("second");
  const auto lines = core::output_lines(read_file(home / "desktop-tandrel.log").value_or(""));
  ASSERT_EQ(lines.size(), 2u);
  const std::regex shape(R"((\d\d):(\d\d):(\d\d)\.\d{3} #(\d{4,}) (first|second))");
  std::smatch first, second;
  ASSERT_TRUE(std::regex_match(lines[0], first, shape)) << lines[0];
  ASSERT_TRUE(std::regex_match(lines[1], second, shape)) << lines[1];
  EXPECT_LT(std::stoi(first[1]), 24);
  EXPECT_EQ(std::stoul(second[4].str()), std::stoul(first[4].str()) + 1);
}

}  // namespace
