// Whether a replaced file reaches the disk before its name points at it: this executable's own
// fsync and rename stand in front of the C library's, note each call and pass it on.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_write.h"
#include "support/test_support.h"
#include "unit/platform/whole_file_writers.h"

namespace {

struct Call {
  std::string kind;  // "flush file", "flush folder" or "rename"
  ino_t inode = 0;   // of the flushed file or folder, or of the renamed file
  std::string to;    // the new name of a rename
};

std::atomic<bool> noting{false};
std::mutex calls_mutex;
std::vector<Call> calls;

void note(Call call) {
  if (!noting) return;
  std::lock_guard lock(calls_mutex);
  calls.push_back(std::move(call));
}

template <class Function>
Function next_definition(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) == 0) note({S_ISDIR(info.st_mode) ? "flush folder" : "flush file", info.st_ino, {}});
  static const auto real = next_definition<int (*)(int)>("fsync");
  return real(fd);
}

extern "C" int fdatasync(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) == 0) note({S_ISDIR(info.st_mode) ? "flush folder" : "flush file", info.st_ino, {}});
  static const auto real = next_definition<int (*)(int)>("fdatasync");
  return real(fd);
}

extern "C" int rename(const char* from, const char* to) {
  struct stat info {};
  const bool known = ::lstat(from, &info) == 0;
  static const auto real = next_definition<int (*)(const char*, const char*)>("rename");
  const int result = real(from, to);
  if (known && result == 0) note({"rename", info.st_ino, to});
  return result;
}

namespace {
namespace fs = std::filesystem;

ino_t inode_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_ino;
}

TEST(ReplaceFileWhole, TheNewFileIsOnDiskBeforeItsNameAndTheFolderAfter) {
  for (const auto& [name, writer] : platform_test::kWholeFileWriters) {
    const test_support::TempDir dir;
    const fs::path file = dir / "settings.json";
    test_support::write_file(file, "old");
    {
      std::lock_guard lock(calls_mutex);
      calls.clear();
    }
    noting = true;
    const auto written = writer(file, "new");
    noting = false;
    ASSERT_TRUE(written.ok()) << name << ": " << written.error();
    std::vector<std::string> order;
    const ino_t file_inode = inode_of(file), folder_inode = inode_of(dir.path());
    std::lock_guard lock(calls_mutex);
    for (const auto& call : calls) {
      if (call.kind == "rename" && call.inode == file_inode && call.to == file.string()) order.push_back("rename");
      if (call.kind == "flush file" && call.inode == file_inode) order.push_back("flush file");
      if (call.kind == "flush folder" && call.inode == folder_inode) order.push_back("flush folder");
    }
    EXPECT_EQ(order, (std::vector<std::string>{"flush file", "rename", "flush folder"})) << name;
  }
}

}  // namespace
