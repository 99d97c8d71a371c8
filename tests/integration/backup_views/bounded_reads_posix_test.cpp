// Sides that a whole read would never finish or never fit: a FIFO where a workspace file stood,
// an image of a gigabyte, and a file of one line far beyond the comparisons' byte bound. The
// driver has 512 MiB of address space and 20 seconds, or its peak memory is measured.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/test_support.h"

namespace {
using namespace test_support;

constexpr std::size_t kMiB = 1024 * 1024;

class BoundedReads : public RepoTest {};

// Every comparison answers at once, as for a file that cannot be read, and leaves the FIFO as it
// was.
TEST_F(BoundedReads, AFifoInAFilesPlace) {
  write_file(repo_ / "a.txt", "one\n");
  write_file(repo_ / "pic.png", "picture");
  write_file(repo_ / "large.txt", numbered_lines(200000));  // beyond every bound of what is sent
  commit_all(repo_, "base");
  for (const char* name : {"a.txt", "large.txt", "pic.png", "new.txt"}) {
    std::filesystem::remove(repo_ / name);
    ASSERT_EQ(::mkfifo((repo_ / name).c_str(), 0600), 0) << name;
  }
  const auto args = [this](const std::string& file) {
    return core::Json{{"path", repo_.string()}, {"file", file}, {"from", "HEAD"}, {"to", "WORKTREE"}};
  };
  const auto reply_json = [](const std::string& reply) {
    return reply.starts_with("OK:") ? core::Json::parse(reply.substr(3)) : core::Json(reply);
  };
  // git itself refuses to hash the tracked FIFO, and the comparison passes its text on, whatever
  // the size of the committed side.
  const auto git_refuses = [](const std::string& reply) {
    EXPECT_TRUE(reply.starts_with("ERR:") && reply.find("cannot hash") != std::string::npos) << reply;
  };
  const struct {
    std::string command;
    std::string file;
    std::function<void(const std::string&)> check;
  } rows[] = {
      {"backup_diff_payload", "a.txt", git_refuses},
      {"backup_file_pair_diff", "a.txt", git_refuses},
      {"backup_diff_payload", "large.txt", git_refuses},
      {"backup_file_pair_diff", "large.txt", git_refuses},
      {"backup_file_diff", "large.txt", git_refuses},
      {"backup_diff_payload", "pic.png",
       [&](const std::string& reply) {
         const core::Json view = reply_json(reply);
         EXPECT_EQ(view["right"]["missing"], true) << reply;
         EXPECT_EQ(view["left"]["missing"], false) << reply;
       }},
      // git lists no untracked FIFO and has no change for it: the work-tree side has no lines.
      {"backup_file_pair_diff", "new.txt",
       [&](const std::string& reply) {
         const core::Json view = reply_json(reply);
         EXPECT_EQ(view["right"]["lines"], core::Json::array()) << reply;
         EXPECT_EQ(view["hunks"], core::Json::array()) << reply;
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command + " " + row.file);
    const std::string reply = bounded_invoke(row.command, args(row.file));
    EXPECT_NE(reply, "HELD");
    row.check(reply);
    EXPECT_EQ(std::filesystem::symlink_status(repo_ / row.file).type(), std::filesystem::file_type::fifo);
  }
}

// The image is larger than 12 MiB by its size alone: not a byte of it is read.
TEST_F(BoundedReads, AGigabyteImage) {
  write_file(repo_ / "huge.png", "picture");
  commit_all(repo_, "small");
  std::filesystem::resize_file(repo_ / "huge.png", std::uintmax_t(1) << 30);  // sparse
  const core::Json notice = {{"binary", true},
                             {"file", "huge.png"},
                             {"kind", "binary"},
                             {"message", "图片超过 12MB，窗口内不预览（可用「打开本地文件夹」用外部工具查看）"}};
  EXPECT_EQ(bounded_invoke("backup_diff_payload",
                           {{"path", repo_.string()}, {"file", "huge.png"}, {"from", "HEAD"}, {"to", "WORKTREE"}}),
            "OK:" + core::to_json_text(notice));
}

// A file of one line beyond the compare limit, changed at every point, is sized and hashed, not
// compared line by line: each comparison's driver run, its git runs included, peaks below half
// the file's size, where git's diff of the whole sides would hold each of them at once.
TEST_F(BoundedReads, ALineBeyondTheCompareLimit) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's quarantine makes the peak meaningless";
  constexpr std::size_t kSize = 65 * kMiB;
  write_file(repo_ / "line.txt", std::string(kSize, 'a'));
  const std::string first = commit_all(repo_, "first");
  write_file(repo_ / "line.txt", std::string(kSize, 'b'));
  const std::string second = commit_all(repo_, "second");
  write_file(repo_ / "line.txt", std::string(kSize, 'c'));
  const std::string path = repo_.string();
  const core::Json to_worktree = {{"path", path}, {"file", "line.txt"}, {"from", "HEAD"}, {"to", "WORKTREE"}};
  const core::Json between = {{"path", path}, {"file", "line.txt"}, {"from", first}, {"to", second}};
  const struct {
    std::string command;
    core::Json args;
  } rows[] = {
      {"backup_file_pair_diff", to_worktree},
      {"backup_file_pair_diff", between},
      {"backup_file_diff", {{"path", path}, {"file", "line.txt"}}},
      {"backup_range_file_diff", between},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command + " " + row.args.value("to", std::string()));
    const MeasuredReply measured = measured_invoke(row.command, row.args);
    ASSERT_TRUE(measured.reply.starts_with("OK:")) << measured.reply.substr(0, 300);
    EXPECT_LT(measured.reply.size(), 4 * kMiB);
    EXPECT_LT(measured.peak_bytes, kSize / 2) << "peak " << measured.peak_bytes / kMiB << " MiB";
  }
}

}  // namespace
