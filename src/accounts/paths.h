#pragma once
// Paths as the accounts module passes them around: UTF-8 text, turned into the platform's own
// path type (core/paths.h) only where a file is touched.

#include <string>

namespace accounts {

/// True when the entry's file information can be read (a folder counts; a broken link does not).
bool entry_exists(const std::string& utf8);

}  // namespace accounts
