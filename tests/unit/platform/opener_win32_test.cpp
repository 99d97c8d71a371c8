// The folder opener with a stand-in explorer first on the search path: the test probe under the
// name explorer.exe records the arguments it was given.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/json.h"
#include "platform/opener.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

TEST(OpenFolder, HandsExplorerTheFolderAsOneArgumentWithBackslashes) {
  const test_support::TempDir dir;
  fs::copy_file(fs::path(PELLMAR_PROBE_BIN), dir.path() / "explorer.exe");
  const fs::path record = dir / "record.json";
  test_support::ScopedEnv path("PATH", dir.str());
  test_support::ScopedEnv recorder("PELLMAR_PROBE_RECORD", test_support::text_of(record));

  ASSERT_TRUE(platform::open_folder("C:/Users/鹿灯/my folder").ok());
  for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(test_support::read_file(record), core::to_json_text(core::Json::array({"C:\\Users\\鹿灯\\my folder"})));
}

}  // namespace
