#pragma once
// Web addresses handed to the user's default browser: by the commands that open pages, and by
// the windows for a page's request of a new window, which never builds one.

#include <string>

#include "core/result.h"

namespace shell {

/// Opens the URL in the default browser; fails with "打开浏览器失败：{error}" when the browser
/// cannot be started.
core::Status open_in_browser(const std::string& url);

/// Opens a URL that begins with "https://" or "http://" (compared as it stands) as
/// open_in_browser does; fails with "仅支持 http/https 链接" for any other, opening nothing.
core::Status open_web_url(const std::string& url);

}  // namespace shell
