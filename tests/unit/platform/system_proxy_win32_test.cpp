// The proxy setting read through the registry tool, from values that "reg add" put into the
// current user's Internet Settings of the test run's own wine prefix.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/environment.h"
#include "platform/process.h"
#include "platform/system_proxy.h"

namespace {

const char* const kKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

void reg(std::vector<std::string> args) {
  platform::ProcessSpec spec;
  spec.program = "reg";
  spec.args = std::move(args);
  spec.stdout_mode = spec.stderr_mode = platform::OutputMode::Discard;
  const auto run = platform::run_process(spec);
  ASSERT_TRUE(run.ok()) << run.error();
}

class RegistryProxySetting : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(core::environment_value("PELLMAR_PRIVATE_SESSION"), "1")
        << "run inside tools/test-windows.sh; refusing to change any other registry";
  }
  // The proxy test of the integration tests expects no proxy in the registry.
  void TearDown() override {
    reg({"delete", kKey, "/v", "ProxyEnable", "/f"});
    reg({"delete", kKey, "/v", "ProxyServer", "/f"});
  }
  static void set(const std::string& enable, const std::string& server) {
    reg({"add", kKey, "/v", "ProxyEnable", "/t", "REG_DWORD", "/d", enable, "/f"});
    reg({"add", kKey, "/v", "ProxyServer", "/t", "REG_SZ", "/d", server, "/f"});
  }
};

TEST_F(RegistryProxySetting, ReadsTheValuesThatRegAddSet) {
  set("1", "http=127.0.0.1:8080;https=127.0.0.1:8443");
  auto setting = platform::read_system_proxy_setting();
  ASSERT_TRUE(setting.has_value());
  EXPECT_TRUE(setting->enabled);
  EXPECT_EQ(setting->server, "http=127.0.0.1:8080;https=127.0.0.1:8443");

  set("0", "127.0.0.1:7890");
  setting = platform::read_system_proxy_setting();
  ASSERT_TRUE(setting.has_value());
  EXPECT_FALSE(setting->enabled);
  EXPECT_EQ(setting->server, "127.0.0.1:7890");
}

}  // namespace
