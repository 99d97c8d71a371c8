#pragma once
// The settings of a repository's own git configuration that decide where git's connection to a
// GitHub URL goes and whom it trusts there: a proxy, a resolve entry, TLS verification and CAs.

#include <string>

#include "core/result.h"
#include "github/url_rewrites.h"

namespace github {

/// Success when the configuration of the repository at `folder` (its own files and what they
/// include; the user's own files and the program's environment left out) sets, for `url` as
/// git matches it, none of http.proxy, http.sslVerify, http.sslCAInfo, http.sslCAPath and
/// http.curloptResolve, nor a proxy of a remote named after `url`. Otherwise the failure that
/// names the settings it has and says that nothing was pushed or fetched (for `use`); git's text
/// when it cannot tell.
core::Status check_network_settings_kept(const std::string& folder, const std::string& url, RemoteUse use);

}  // namespace github
