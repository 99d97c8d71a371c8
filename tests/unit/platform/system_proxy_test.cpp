#include "platform/system_proxy.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/process.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

TEST(ParseRegProxyOutput, ReadsTheLastProxyEnableAndProxyServerLines) {
  const std::string header =
      "\r\nHKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\r\n"
      "    DisableCachingOfSSLPages    REG_DWORD    0x0\r\n";
  struct Case {
    const char* name;
    std::string output;
    bool enabled;
    std::optional<std::string> server;
  } cases[] = {
      {"enabled with a server",
       header + "    ProxyEnable    REG_DWORD    0x1\r\n    ProxyServer    REG_SZ    127.0.0.1:7890\r\n"
                "    ProxyOverride    REG_SZ    <local>\r\n",
       true, "127.0.0.1:7890"},
      {"switched off", header + "    ProxyEnable    REG_DWORD    0x0\r\n    ProxyServer    REG_SZ    h:1\r\n",
       false, "h:1"},
      {"only 0x1 counts", "    ProxyEnable    REG_DWORD    1\n", false, std::nullopt},
      // The enable line's last token counts alone, however many tokens stand before it.
      {"an enable line of two tokens", "ProxyEnable 0x1\nProxyServer REG_SZ h:2\n", true, "h:2"},
      {"an enable line that is its name alone", "ProxyEnable 0x1\nProxyEnable\n", false, std::nullopt},
      {"later lines override earlier ones",
       "ProxyEnable REG_DWORD 0x1\nProxyServer REG_SZ a:1\nProxyEnable REG_DWORD 0x0\n"
       "ProxyEnable REG_DWORD 0x1\nProxyServer REG_SZ b:2\n",
       true, "b:2"},
      {"a list stays one text",
       "ProxyEnable REG_DWORD 0x1\nProxyServer REG_SZ http=h:80;https=s:443;socks=k:1080\n", true,
       "http=h:80;https=s:443;socks=k:1080"},
      {"tabs and trailing blanks", "\tProxyEnable\tREG_DWORD\t0x1  \n\tProxyServer\tREG_SZ\th:3\t\n", true,
       "h:3"},
      {"an empty value is no server", "ProxyEnable    REG_DWORD    0x1\nProxyServer    REG_SZ    \n", true,
       std::nullopt},
      {"no proxy values at all", header, false, std::nullopt},
      {"invalid bytes are replaced", "ProxyEnable REG_DWORD 0x1\nProxyServer REG_SZ h\xff:9\n", true,
       "h\xEF\xBF\xBD:9"},
  };
  for (const auto& c : cases) {
    const auto setting = platform::parse_reg_proxy_output(c.output);
    EXPECT_EQ(setting.enabled, c.enabled) << c.name;
    EXPECT_EQ(setting.server, c.server) << c.name;
  }
}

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
    fs::remove_all(config);
    fs::create_directories(config / "glib-2.0" / "settings");
    if (!keyfile.empty()) std::ofstream(config / "glib-2.0" / "settings" / "keyfile") << keyfile;
    platform::ProcessSpec spec;
    spec.program = fs::read_symlink("/proc/self/exe").string();
    spec.args = {"--gtest_filter=DISABLED_GnomeProxySettingChild.Print",
                 "--gtest_also_run_disabled_tests"};
    spec.env_set = {{"GSETTINGS_BACKEND", "keyfile"}, {"XDG_CONFIG_HOME", config.string()}};
    spec.env_remove = {"GSETTINGS_SCHEMA_DIR"};
    if (hide_schemas) {
      fs::create_directories(dir_ / "empty-data");
      spec.env_set.emplace_back("XDG_DATA_DIRS", (dir_ / "empty-data").string());
      spec.env_set.emplace_back("XDG_DATA_HOME", (dir_ / "empty-data").string());
    }
    auto result = platform::run_process(spec);
    if (!result.ok()) return "start failed: " + result.error();
    const auto at = result->stdout_bytes.find("SETTING ");
    if (at == std::string::npos) return "no answer: " + result->stdout_bytes + result->stderr_bytes;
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
