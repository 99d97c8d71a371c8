#pragma once
// The process's own standard streams.

namespace platform {

/// Makes the three standard streams pass bytes unchanged, so that a line ends in a line feed
/// alone on every system (the Windows C runtime otherwise writes a carriage return before it,
/// and reads input as text). Called once at process start.
void use_binary_standard_streams();

}  // namespace platform
