#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/append_file.h"
#include "platform/file_read.h"

namespace {

// A named pipe that waits for a client, as a path may lead to one.
struct PipeServer {
  explicit PipeServer(const std::wstring& name)
      : handle(::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                  nullptr)) {}
  ~PipeServer() {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
  HANDLE handle;
};

// The file type is checked before a read or an append: a device or a pipe at the path is no
// file of the program's, and the call answers at once.
TEST(ReadWholeFile, ADeviceOrAPipeIsNeitherReadNorAppendedTo) {
  const std::wstring pipe = L"\\\\.\\pipe\\pellmar-file-read-" + std::to_wstring(::GetCurrentProcessId());
  for (const std::filesystem::path& path : {std::filesystem::path(L"NUL"), std::filesystem::path(pipe)}) {
    {
      const PipeServer server(pipe);
      ASSERT_NE(server.handle, INVALID_HANDLE_VALUE);
      const auto read = platform::read_whole_file(path);
      ASSERT_FALSE(read.ok()) << path;
      EXPECT_EQ(read.error(), platform::kNotARegularFile) << path;
    }
    const PipeServer server(pipe);
    ASSERT_NE(server.handle, INVALID_HANDLE_VALUE);
    core::AppendOnlyFile log(path);
    EXPECT_FALSE(log.is_open()) << path;
    EXPECT_EQ(log.open_error(), 0) << path;
    EXPECT_FALSE(log.append("line\n")) << path;
  }
}

}  // namespace
