#include "platform/data_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

TEST(DataFileCandidates, TheInstalledDataFolderComesBeforeTheBuildTree) {
  EXPECT_EQ(platform::data_file_candidates("/opt/pellmar/bin", "scripts/login.mjs", "/src/scripts/login.mjs"),
            (std::vector<fs::path>{"/opt/pellmar/share/pellmar/scripts/login.mjs", "/src/scripts/login.mjs"}));
  // Without the executable's folder only the build tree is left.
  EXPECT_EQ(platform::data_file_candidates("", "scripts/login.mjs", "/src/scripts/login.mjs"),
            (std::vector<fs::path>{"/src/scripts/login.mjs"}));
}

TEST(LocateDataFile, TakesTheFirstPlaceThatHoldsTheFile) {
  // A prefix with the executable in bin/, and a build tree elsewhere.
  const struct {
    const char* name;
    bool installed, in_build_tree;
    const char* expected;  // "installed" or "build"
  } cases[] = {
      {"installed only", true, false, "installed"},
      {"both", true, true, "installed"},
      {"build tree only", false, true, "build"},
      // Neither: the build-time path, which the caller reports as missing.
      {"neither", false, false, "build"},
  };
  for (const auto& c : cases) {
    test_support::TempDir root;
    const fs::path exe_dir = root / "prefix/bin";
    const fs::path installed = root / "prefix/share/pellmar/scripts/login.mjs";
    const fs::path build = root / "checkout/scripts/login.mjs";
    fs::create_directories(exe_dir);
    if (c.installed) test_support::write_file(installed, "installed");
    if (c.in_build_tree) test_support::write_file(build, "build");
    EXPECT_EQ(platform::locate_data_file(exe_dir, "scripts/login.mjs", build),
              std::string(c.expected) == "installed" ? installed : build)
        << c.name;
  }
}

}  // namespace
