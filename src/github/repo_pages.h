#pragma once
// Web pages opened in the user's default browser: a linked repository's or one commit's page,
// and any http or https address a page gives.

#include <string>

#include "core/result.h"
#include "shell/command.h"

namespace github {

/// Command `backup_github_open` {path, hash}: opens the repository page (blank hash) or the
/// commit's page; replies nothing.
shell::CommandReply backup_github_open_command(const shell::CommandArgs& args, const shell::CommandContext& context);

/// Opens a URL that begins with "https://" or "http://" (compared as it stands) in the default
/// browser; fails with "仅支持 http/https 链接" for any other, opening nothing, or with
/// "打开浏览器失败：{error}" when the browser cannot be started.
core::Status open_web_url(const std::string& url);

/// Command `open_url` {url}: opens a URL that begins with "https://" or "http://"; replies
/// nothing.
shell::CommandReply open_url_command(const shell::CommandArgs& args, const shell::CommandContext& context);

}  // namespace github
