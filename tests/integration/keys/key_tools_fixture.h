#pragma once
// The fixture of the key-tool tests: the real program against the test run's own credential
// store, with every managed name cleared before and after each test.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/home_dir.h"
#include "core/text.h"
#include "integration/keys/run_support.h"
#include "platform/credential_store.h"
#include "shell/credentials.h"
#include "support/secret_leaks.h"
#include "support/test_support.h"

namespace keys_test {

inline const char* const kNameList =
    "[\"ZHIPU_API_KEY\", \"ZHIPU_CODING_API_KEY\", \"MOONSHOT_API_KEY\", "
    "\"OPENROUTER_API_KEY\", \"MIMO_API_KEY\"]";

/// The line that says where a key was saved: the store of this system, by the name its users
/// know (the Windows program's words on Windows, the keyring on Linux).
inline std::string saved_line(const std::string& name) {
#ifdef _WIN32
  return "已保存 " + name + " 到 Windows 凭据管理器\n";
#else
  return "已保存 " + name + " 到 系统密钥环（Secret Service）\n";
#endif
}

inline const std::string kNoEntry = "!No matching entry found in secure storage";

/// Removes every stored item of a name, however many match it; the test fails when one stays.
void clear_credential(std::string_view name);

class KeyTools : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(in_private_credential_store())
        << "these tests write to the credential store and must run inside "
           "tests/tools/private-session.sh or tools/test-windows.sh "
           "(PELLMAR_PRIVATE_SESSION=1); refusing to touch any other store";
    clear_all();
  }
  void TearDown() override {
    if (in_private_credential_store()) clear_all();
    // A key lives in the credential store only: never in a file the program wrote, nor in what
    // it printed.
    EXPECT_EQ(test_support::secret_leaks(secrets_, {{scratch_.path()}, outputs_, {}}), std::vector<std::string>{});
  }

  // A value the test stores itself, remembered so that the test's end looks for it too.
  std::string secret(const std::string& value) {
    remember(value);
    return value;
  }

  static void clear_all() {
    for (const auto name : shell::kManagedKeyNames) clear_credential(name);
  }

  // The stored value of a name, or the store's failure text prefixed by "!".
  static std::string stored(std::string_view name) {
    auto value = shell::open_credential_entry(name)->read();
    return value ? *value : "!" + value.error();
  }

  // The program with a home, an agent server home and a temporary folder of the test's own, so
  // that anything it writes lies in the scratch that the test's end looks through.
  ProgramRun pellmar(std::vector<std::string> args, std::vector<EnvChange> env = {}) {
    if (args.size() > 1 && args[0] == "--set-key") {
      const auto equals = args[1].find('=');
      if (equals != std::string::npos && shell::is_managed_key_name(args[1].substr(0, equals))) {
        remember(args[1].substr(equals + 1));
      }
    }
    env.emplace_back("KEL_HOME", test_support::text_of(scratch_ / "kel"));
    env.emplace_back(core::user_profile_variable(), test_support::text_of(scratch_ / "home"));
    std::filesystem::create_directories(scratch_ / "tmp");
    for (const auto& name : test_support::temporary_folder_variables()) {
      env.emplace_back(name, test_support::text_of(scratch_ / "tmp"));
    }
    ProgramRun run = run_program(PELLMAR_BIN, args, env);
    const std::string what = "run " + std::to_string(outputs_.size() / 2 + 1) + " (" + args[0] + ")";
    outputs_.emplace_back(what + " standard output", run.out);
    outputs_.emplace_back(what + " standard error", run.err);
    return run;
  }

  static void expect_run(const ProgramRun& run, const std::string& out, const std::string& err,
                         int exit_code) {
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(run.exit_code, exit_code);
  }

  test_support::TempDir scratch_;

 private:
  // The value as the store keeps it: without the blanks around it when it is text.
  void remember(const std::string& value) {
    secrets_.emplace_back(core::is_valid_utf8(value) ? std::string(core::trim(value)) : value);
  }

  std::vector<std::string> secrets_;
  std::vector<std::pair<std::string, std::string>> outputs_;
};

}  // namespace keys_test
