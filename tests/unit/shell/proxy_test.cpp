#include "shell/proxy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/test_support.h"

namespace {

using platform::SystemProxySetting;

TEST(NormalizeProxy, Table) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  } cases[] = {
      {"", std::nullopt},
      {"  \t ", std::nullopt},
      {" 127.0.0.1:7890 ", "http://127.0.0.1:7890"},
      {"socks=127.0.0.1:1080", "socks5://127.0.0.1:1080"},
      {"socks5://h:1", "socks5://h:1"},
      {"https://user:pw@h:8443", "https://user:pw@h:8443"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::normalize_proxy(c.in), c.out) << c.in;
}

TEST(RegOutput, LastEnableAndServerLinesDecide) {
  const char* output =
      "\r\nHKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\r\n"
      "    ProxyEnable    REG_DWORD    0x1\r\n"
      "    ProxyServer    REG_SZ    10.0.0.1:1\r\n"
      "    ProxyServer    REG_SZ    127.0.0.1:7897\r\n";
  const SystemProxySetting setting = platform::parse_reg_proxy_output(output);
  EXPECT_TRUE(setting.enabled);
  EXPECT_EQ(setting.server, "127.0.0.1:7897");

  const auto disabled = platform::parse_reg_proxy_output(
      "    ProxyEnable    REG_DWORD    0x1\n    ProxyEnable    REG_DWORD    0x0\n");
  EXPECT_FALSE(disabled.enabled);
  EXPECT_FALSE(disabled.server.has_value());
}

TEST(ProxyFromSetting, Table) {
  struct Case {
    bool enabled;
    std::optional<std::string> server;
    std::optional<std::string> answer;
  } cases[] = {
      {true, "127.0.0.1:7890", "http://127.0.0.1:7890"},
      {false, "127.0.0.1:7890", std::nullopt},
      {true, std::nullopt, std::nullopt},
      {true, "http=h:80;https=s:443", "http://s:443"},
      {true, "ftp=f:21;https=s:443;http=h:80", "http://s:443"},
      {true, "http=h:80;ftp=f:21", "http://h:80"},
      {true, "socks=127.0.0.1:1080", std::nullopt},
      {true, "https=;http=h:80", std::nullopt},  // the first https= entry decides, even empty
      {true, " https=s:443", std::nullopt},       // entries are not trimmed before the test
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::proxy_from_setting(SystemProxySetting{c.enabled, c.server}), c.answer)
        << c.server.value_or("(none)");
  }
}

// Records which sources detection asked, in order.
struct Recorder {
  std::vector<std::string> calls;
  shell::ProxySources sources(std::optional<std::string> cv, std::optional<SystemProxySetting> sys,
                              std::vector<std::uint16_t> open_ports) {
    shell::ProxySources s;
    s.override_variable = [this, cv] {
      calls.push_back("cv");
      return cv;
    };
    s.system_setting = [this, sys] {
      calls.push_back("system");
      return sys;
    };
    s.probe_ports = {7897, 7890, 1080, 8888, 10808, 10809};
    s.probe = [this, open_ports](std::uint16_t port) {
      calls.push_back(std::to_string(port));
      for (auto p : open_ports)
        if (p == port) return true;
      return false;
    };
    return s;
  }
};

TEST(DetectSystemProxy, SourcesInOrder) {
  using Calls = std::vector<std::string>;
  struct Case {
    const char* name;
    std::optional<std::string> cv;
    std::optional<SystemProxySetting> sys;
    std::vector<std::uint16_t> open;
    std::optional<std::string> answer;
    Calls calls;
  } cases[] = {
      {"blank CV_PROXY switches detection off", " ", SystemProxySetting{true, "h:1"}, {7890}, std::nullopt, {"cv"}},
      {"CV_PROXY without scheme", "h:2", std::nullopt, {}, "http://h:2", {"cv"}},
      {"enabled system setting", std::nullopt, SystemProxySetting{true, "h:3"}, {7890}, "http://h:3", {"cv", "system"}},
      {"disabled setting: the probe decides", std::nullopt, SystemProxySetting{false, "h:3"}, {1080, 7890},
       "http://127.0.0.1:7890", {"cv", "system", "7897", "7890"}},
      {"socks list: the probe decides", std::nullopt, SystemProxySetting{true, "socks=h:4"}, {10809},
       "http://127.0.0.1:10809", {"cv", "system", "7897", "7890", "1080", "8888", "10808", "10809"}},
      {"empty https= entry: the probe decides", std::nullopt, SystemProxySetting{true, "http=h:5;https="},
       {7897}, "http://127.0.0.1:7897", {"cv", "system", "7897"}},
      {"CV_PROXY with a scheme wins over the setting", "socks5://s:6", SystemProxySetting{true, "h:3"}, {7890},
       "socks5://s:6", {"cv"}},
      {"nothing anywhere", std::nullopt, std::nullopt, {}, std::nullopt,
       {"cv", "system", "7897", "7890", "1080", "8888", "10808", "10809"}},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    EXPECT_EQ(shell::detect_system_proxy(recorder.sources(c.cv, c.sys, c.open)), c.answer) << c.name;
    EXPECT_EQ(recorder.calls, c.calls) << c.name;
  }
}

// Real listeners on ephemeral loopback ports stand in for the local proxies.
TEST(DetectSystemProxy, ProbesRealListenersInOrder) {
  test_support::TcpListener second_listener, first_listener, closed_listener;
  const auto second = second_listener.port();
  const auto first = first_listener.port();
  const auto closed = closed_listener.port();
  closed_listener.close();

  shell::ProxySources sources = shell::system_proxy_sources();
  sources.override_variable = [] { return std::optional<std::string>(); };
  sources.system_setting = [] { return std::optional<SystemProxySetting>(); };
  sources.probe_ports = {closed, first, second};
  EXPECT_EQ(shell::detect_system_proxy(sources), "http://127.0.0.1:" + std::to_string(first));
}

TEST(MaskProxyPassword, Table) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"http://127.0.0.1:7890", "http://127.0.0.1:7890"},
      {"http://user:secret@h:8080", "http://user:***@h:8080"},
      {"socks5://user@h:1080", "socks5://user@h:1080"},
      {"http://u:p@ss@h:1/", "http://u:***@h:1/"},
      // A password may hold any character: the user part ends only at the last "@".
      {"http://u:pa/ss@h:8080", "http://u:***@h:8080"},
      {"http://u:p?w#d@h:1", "http://u:***@h:1"},
      {"socks5://u:a/b@c?d#e@host:1080", "socks5://u:***@host:1080"},
      {"u:sec/ret@h:1", "u:***@h:1"},
      {"http://user:@h:1", "http://user:***@h:1"},
      {"http://h:1/no-user", "http://h:1/no-user"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::mask_proxy_password(c.in), c.out) << c.in;
}

TEST(AddProxyEnv, AddsTheVariablesInOrderAndPrintsTheMaskedNotice) {
  platform::ProcessSpec spec;
  spec.env_set = {{"KEEP", "1"}};
  testing::internal::CaptureStdout();
  shell::add_proxy_env(spec, "http://me:hunter2@127.0.0.1:3128");
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "[desktop-tandrel] 注入出站代理 http://me:***@127.0.0.1:3128\n");
  EXPECT_EQ(printed.find("hunter2"), std::string::npos);
  const std::string url = "http://me:hunter2@127.0.0.1:3128";
  const std::string local = "localhost,127.0.0.1,::1";
  EXPECT_EQ(spec.env_set, (std::vector<std::pair<std::string, std::string>>{
                              {"KEEP", "1"},
                              {"HTTPS_PROXY", url},
                              {"https_proxy", url},
                              {"HTTP_PROXY", url},
                              {"http_proxy", url},
                              {"ALL_PROXY", url},
                              {"all_proxy", url},
                              {"NO_PROXY", local},
                              {"no_proxy", local},
                              {"NODE_USE_ENV_PROXY", "1"},
                          }));
}

TEST(AddProxyEnv, WithoutAProxyChangesAndPrintsNothing) {
  platform::ProcessSpec spec;
  spec.env_set = {{"KEEP", "1"}};
  testing::internal::CaptureStdout();
  shell::add_proxy_env(spec, std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(spec.env_set.size(), 1u);
}

TEST(KeptProxy, ConcurrentFirstCallersShareOneDetection) {
  std::atomic<int> runs{0};
  shell::ProxySources sources;
  sources.override_variable = [] { return std::optional<std::string>(); };
  sources.system_setting = [&runs] {
    ++runs;
    // A slow source keeps the other callers waiting while the first one detects.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return std::optional<SystemProxySetting>(SystemProxySetting{true, "h:" + std::to_string(runs.load())});
  };
  shell::KeptProxy kept(sources);
  std::vector<std::optional<std::string>> answers(8);
  std::vector<std::thread> callers;
  for (auto& answer : answers) callers.emplace_back([&kept, &answer] { answer = kept.get(); });
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(runs.load(), 1);
  for (const auto& answer : answers) EXPECT_EQ(answer, "http://h:1");
  EXPECT_EQ(kept.get(), "http://h:1");
  EXPECT_EQ(runs.load(), 1);
}

TEST(SystemProxySources, CvProxyCountsWhenSetAndValidText) {
  const auto sources = shell::system_proxy_sources();
  struct Case {
    const char* value;  // nullptr: unset
    std::optional<std::string> seen;
  } cases[] = {
      {nullptr, std::nullopt},
      {"", ""},
      {" h:1 ", " h:1 "},
#ifndef _WIN32
      // Not Unicode text: as if unset. (A Windows environment holds UTF-16 text only.)
      {"h\xff:1", std::nullopt},
#endif
  };
  for (const auto& c : cases) {
    test_support::set_env("CV_PROXY", c.value ? std::optional<std::string>(c.value) : std::nullopt);
    EXPECT_EQ(sources.override_variable(), c.seen) << (c.value ? c.value : "(unset)");
  }
  test_support::set_env("CV_PROXY", std::nullopt);
  EXPECT_EQ(sources.probe_ports, (std::vector<std::uint16_t>{7897, 7890, 1080, 8888, 10808, 10809}));
}

// The only test here that asks for the process-wide answer, so it is this process's first call.
TEST(InjectProxyEnv, UsesTheAnswerKeptForTheProcess) {
  test_support::set_env("CV_PROXY", "socks=127.0.0.1:1081");
  std::vector<std::optional<std::string>> answers(4);
  std::vector<std::thread> callers;
  for (auto& answer : answers) callers.emplace_back([&answer] { answer = shell::detected_proxy(); });
  for (auto& caller : callers) caller.join();
  for (const auto& answer : answers) EXPECT_EQ(answer, "socks5://127.0.0.1:1081");

  // A later change is not noticed until the program starts again.
  test_support::set_env("CV_PROXY", "");
  platform::ProcessSpec spec;
  testing::internal::CaptureStdout();
  shell::inject_proxy_env(spec);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[desktop-tandrel] 注入出站代理 socks5://127.0.0.1:1081\n");
  ASSERT_FALSE(spec.env_set.empty());
  EXPECT_EQ(spec.env_set.front(), (std::pair<std::string, std::string>{"HTTPS_PROXY", "socks5://127.0.0.1:1081"}));
  test_support::set_env("CV_PROXY", std::nullopt);
}

}  // namespace
