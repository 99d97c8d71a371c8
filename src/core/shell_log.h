#pragma once
// The shell log "desktop-tandrel.log" in the agent server's home folder.

#include <string_view>

namespace core {

/// Appends one numbered, time-stamped line to the shell log. Never fails towards its caller:
/// a line that cannot be written is lost (and uses no sequence number).
void append_log_line(std::string_view message);

}  // namespace core
