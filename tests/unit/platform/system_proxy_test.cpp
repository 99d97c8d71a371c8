/*
 * Feeds sample output of the registry query tool to the parser and compares the enabled flag and
 * the optional server text it returns. The cases are plain strings, so no registry is read and no
 * process is started.
 */
#include "platform/system_proxy.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseRegProxyOutput, ReadsTheLastProxyEnableAndProxyServerLines) {
  // Carries a REG_DWORD value of another name, so the cases built on it also check that such lines
  // are passed over.
  const std::string header =
      "\r\nHKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\r\n"
      "    DisableCachingOfSSLPages    REG_DWORD    0x0\r\n";
  struct Case {
    const char* name;
    // The bytes need not be valid UTF-8: a lone 0xff in the server comes back as EF BF BD, the
    // encoding of U+FFFD.
    std::string output;
    bool enabled;
    // Independent of the flag: a proxy that is switched off still reports its server, as h:1 does.
    // An empty value gives nullopt, not an empty text.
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

}  // namespace
