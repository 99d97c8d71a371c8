#include "core/home_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace {

using test_support::ScopedEnv;
using test_support::TempDir;

// Joined paths use the platform's separator.
#ifdef _WIN32
const std::string kSeparator = "\\";
#else
const std::string kSeparator = "/";
#endif

TEST(ResolveKelHome, FollowsTheOrderOfTheRule) {
  struct Case {
    std::optional<std::string> kel_home;
    std::optional<std::string> profile;
    std::string working;
    std::string expected;
  } cases[] = {
      {"/srv/kel", "/home/u", "/w", "/srv/kel"},
      {"", "/home/u", "/w", ""},                       // set but empty: used unchanged
      {"relative/dir/", "/home/u", "/w", "relative/dir/"},
      {std::nullopt, "/home/u", "/w", "/home/u" + kSeparator + ".kel"},
      {std::nullopt, "/home/u/", "/w", "/home/u/.kel"},
      {std::nullopt, "/home/鹿灯", "/w", "/home/鹿灯" + kSeparator + ".kel"},
      {std::nullopt, std::nullopt, "/w", "/w" + kSeparator + ".kel"},
      {std::nullopt, std::nullopt, "", ".kel"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::resolve_kel_home(c.kel_home, c.profile, c.working), c.expected)
        << c.kel_home.value_or("<unset>") << " | " << c.profile.value_or("<unset>");
  }
}

TEST(KelHomeDir, ReadsTheEnvironment) {
  TempDir profile;
  {
    ScopedEnv kel("KEL_HOME", "");
    ScopedEnv home(core::user_profile_variable(), profile.str());
    EXPECT_EQ(core::kel_home_dir(), "");
  }
  {
    ScopedEnv kel("KEL_HOME", "/does/not/exist");
    EXPECT_EQ(core::kel_home_dir(), "/does/not/exist");
  }
  {
    ScopedEnv kel("KEL_HOME", std::nullopt);
    ScopedEnv home(core::user_profile_variable(), profile.str());
    EXPECT_EQ(core::kel_home_dir(), profile.str() + kSeparator + ".kel");
  }
}

TEST(KelHomeDir, FallsBackToTheWorkingFolder) {
  ScopedEnv kel("KEL_HOME", std::nullopt);
  const auto working = test_support::text_of(std::filesystem::current_path()) + kSeparator + ".kel";
  {
    ScopedEnv home(core::user_profile_variable(), std::nullopt);
    EXPECT_EQ(core::kel_home_dir(), working);
  }
#ifndef _WIN32
  // Not valid Unicode: counts as unset. (A Windows environment holds UTF-16 text only.)
  {
    ScopedEnv home(core::user_profile_variable(), std::string("/home/\xff"));
    EXPECT_EQ(core::kel_home_dir(), working);
  }
  {
    ScopedEnv kel_bad("KEL_HOME", std::string("\xc3("));
    ScopedEnv home(core::user_profile_variable(), "/home/u");
    EXPECT_EQ(core::kel_home_dir(), "/home/u/.kel");
  }
#endif
  {
    ScopedEnv home(core::user_profile_variable(), "/home/鹿灯");
    EXPECT_EQ(core::kel_home_dir(), std::string("/home/鹿灯") + kSeparator + ".kel");
  }
}

// The agent server's start-up files have a rule of their own: no working folder, and with no
// profile folder the root's ".kel".
TEST(ServerHomeDir, FollowsItsOwnRule) {
  struct Case {
    std::optional<std::string> kel_home;
    std::optional<std::string> profile;
    std::string expected;
  } cases[] = {
      {"/srv/kel", "/home/u", "/srv/kel"},
      {"", "/home/u", ""},
      {std::nullopt, "/home/u", "/home/u" + kSeparator + ".kel"},
      {std::nullopt, "/home/u/", "/home/u/.kel"},
      {std::nullopt, "", kSeparator + ".kel"},
      {std::nullopt, std::nullopt, kSeparator + ".kel"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::resolve_server_home(c.kel_home, c.profile), c.expected)
        << c.kel_home.value_or("<unset>") << " | " << c.profile.value_or("<unset>");
  }
  {
    ScopedEnv kel("KEL_HOME", std::nullopt);
    ScopedEnv home(core::user_profile_variable(), std::nullopt);
    EXPECT_EQ(core::server_home_dir(), kSeparator + ".kel");
  }
#ifndef _WIN32
  {
    ScopedEnv kel("KEL_HOME", std::string("\xc3("));  // not valid Unicode: counts as unset
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(core::server_home_dir(), "/home/u/.kel");
  }
#endif
}

}  // namespace
