/*
 * Checks how the desktop's proxy settings become one enabled flag and one server text, by running
 * this same test binary as a child on a settings store made for the case. The fixture writes the
 * keyfile, starts the child on the disabled printing test and cuts the answer out of its output.
 * The parent talks to the child only through the arguments, the environment and the keyfile, and
 * hears back through the line that starts with SETTING.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/process.h"
#include "platform/system_proxy.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Prints the desktop's setting for the parent test below, which runs this binary again with its
// own settings store; GSettings keeps its backend and folders for a process's whole life.
TEST(DISABLED_GnomeProxySettingChild, Print) {
  const auto setting = platform::read_system_proxy_setting();
  if (!setting) {
    std::printf("SETTING none\n");
  } else {
    std::printf("SETTING %d %s\n", setting->enabled ? 1 : 0,
                setting->server ? setting->server->c_str() : "(no server)");
  }
}

class GnomeProxySetting : public ::testing::Test {
 protected:
  // Runs the printing test in a child whose keyfile settings store holds `keyfile`.
  std::string read_in_child(const std::string& keyfile, bool hide_schemas = false) {
    const fs::path config = dir_ / "config";
    // Each call starts from an empty store, so a case with no keyfile does not see the settings of
    // the case before it.
    fs::remove_all(config);
    fs::create_directories(config / "glib-2.0" / "settings");
    if (!keyfile.empty()) std::ofstream(config / "glib-2.0" / "settings" / "keyfile") << keyfile;
    platform::ProcessSpec spec;
    // The link is resolved here in the parent because /proc/self/exe names whichever process reads
    // it.
    spec.program = fs::read_symlink("/proc/self/exe").string();
    spec.args = {"--gtest_filter=DISABLED_GnomeProxySettingChild.Print",
                 "--gtest_also_run_disabled_tests"};
    spec.env_set = {{"GSETTINGS_BACKEND", "keyfile"}, {"XDG_CONFIG_HOME", config.string()}};
    spec.env_remove = {"GSETTINGS_SCHEMA_DIR"};
    // GLib looks for schemas under the XDG data folders, so pointing both variables at an empty
    // folder hides the installed ones.
    if (hide_schemas) {
      fs::create_directories(dir_ / "empty-data");
      spec.env_set.emplace_back("XDG_DATA_DIRS", (dir_ / "empty-data").string());
      spec.env_set.emplace_back("XDG_DATA_HOME", (dir_ / "empty-data").string());
    }
    auto result = platform::run_process(spec);
    if (!result.ok()) return "start failed: " + result.error();
    const auto at = result->stdout_bytes.find("SETTING ");
    if (at == std::string::npos) return "no answer: " + result->stdout_bytes + result->stderr_bytes;
    // Skips the 8 characters of the marker and stops before the line's end: for "SETTING none" at
    // position 0 the newline is at 12, and 12 - 0 - 8 leaves the 4 characters of "none".
    return result->stdout_bytes.substr(at + 8, result->stdout_bytes.find('\n', at) - at - 8);
  }
  test_support::TempDir dir_;
};

TEST_F(GnomeProxySetting, ManualModeGivesTheSchemesHostsAndPorts) {
  if (!fs::exists("/usr/share/glib-2.0/schemas/org.gnome.system.proxy.gschema.xml"))
    GTEST_SKIP() << "the desktop's proxy schema is not installed";
  struct Case {
    const char* name;
    std::string keyfile;
    // "none" means no setting at all, while "1 (no server)" is manual mode without a usable host
    // and port.
    std::string expected;
  } cases[] = {
      {"https and http",
       "[system/proxy]\nmode='manual'\n[system/proxy/https]\nhost='s.example'\nport=8443\n"
       "[system/proxy/http]\nhost='h.example'\nport=8080\n",
       "1 https=s.example:8443;http=h.example:8080"},
      {"http only", "[system/proxy]\nmode='manual'\n[system/proxy/http]\nhost='10.0.0.2'\nport=3128\n",
       "1 http=10.0.0.2:3128"},
      {"a host without a port is unusable",
       "[system/proxy]\nmode='manual'\n[system/proxy/http]\nhost='h.example'\nport=0\n", "1 (no server)"},
      {"mode none", "[system/proxy]\nmode='none'\n[system/proxy/http]\nhost='h'\nport=1\n", "none"},
      {"mode auto", "[system/proxy]\nmode='auto'\nautoconfig-url='http://wpad/wpad.dat'\n", "none"},
      {"nothing stored", "", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_in_child(c.keyfile), c.expected) << c.name;
}

TEST_F(GnomeProxySetting, MissingSchemaGivesNothing) {
  EXPECT_EQ(read_in_child("[system/proxy]\nmode='manual'\n", true), "none");
}

}  // namespace
