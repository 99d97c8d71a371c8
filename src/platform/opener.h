#pragma once
// Hands a folder or a URL to the desktop: the file manager or the default browser.

#include <string>

#include "core/result.h"

namespace platform {

/// Opens the folder in the desktop's file manager (a relative name starting with "-" as "./name",
/// never as an option). Fails when the opener cannot be started; on Linux also when xdg-open
/// ends unsuccessfully within a few seconds, with its own words (its error output, else its
/// exit status). An opener still running then has handed the folder on and counts as success.
/// Blocks for that while: not for the GUI thread.
core::Status open_folder(const std::string& path);

/// Opens the URL in the default browser; fails as open_folder does (on Windows when the shell
/// cannot hand it to a program).
core::Status open_url(const std::string& url);

/// Opens a link in the default browser, else, when that fails, in the file manager (explorer on
/// Windows; on Linux the desktop's opener serves both, so it is asked once). Fails with the
/// browser's failure text when neither takes it.
core::Status open_link(const std::string& link);

}  // namespace platform
