#pragma once
// The words of the user-facing texts that name a service or program of the system the program
// runs on: each sentence names what this build really uses (the Windows credential store and
// Task Manager on Windows; the desktop's keyring, the distribution's packages and the process
// tools on Linux).

#include <string>

namespace platform {

/// The store that keeps the keys and tokens, as the user finds it on this system.
std::string credential_store_name();

/// The start of open_folder's failure text, before the opener's own words: explorer's name on
/// Windows; on Linux the opener's words name xdg-open themselves.
std::string folder_opener_failure_prefix();

/// What to do when git cannot be found: one sentence, ending with a full stop.
std::string git_install_advice();

/// How to end a sign-in helper left over from an earlier run that holds the callback port: a
/// phrase that reads after "或" and before "后重试" (with a blank of its own where it ends in
/// Latin letters).
std::string leftover_sign_in_advice();

}  // namespace platform
