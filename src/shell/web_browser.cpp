/*
 * Hands addresses to the platform's opener; open_web_url puts a scheme check in front of
 * open_in_browser, which makes no such check itself.
 */
#include "shell/web_browser.h"

#include "core/text.h"
#include "platform/opener.h"

namespace shell {

core::Status open_in_browser(const std::string& url) {
  if (auto opened = platform::open_url(url); !opened.ok()) return core::fail("打开浏览器失败：" + opened.error());
  return core::ok_status();
}

core::Status open_web_url(const std::string& url) {
  if (!core::starts_with(url, "https://") && !core::starts_with(url, "http://")) return core::fail("仅支持 http/https 链接");
  return open_in_browser(url);
}

}  // namespace shell
