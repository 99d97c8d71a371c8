#pragma once
// Hands a folder or a URL to the desktop: the file manager or the default browser.

#include <string>

#include "core/result.h"

namespace platform {

/// Opens the folder in the desktop's file manager (a relative name starting with "-" as "./name",
/// never as an option); fails when the opener cannot be started.
core::Status open_folder(const std::string& path);

/// Opens the URL in the default browser; fails when the opener cannot be started.
core::Status open_url(const std::string& url);

/// Hands a link to the file manager as its one argument, for when open_url failed: explorer on
/// Windows; here the desktop's opener, which serves the file manager and the browser alike. Fails
/// when it cannot be started.
core::Status open_link_in_file_manager(const std::string& link);

}  // namespace platform
