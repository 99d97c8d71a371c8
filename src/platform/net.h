#pragma once
// TCP connection attempts: is something listening at host:port?

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/result.h"

namespace platform {

/// One TCP connection attempt to host:port, closed at once. Without a time-out the system's own
/// limit applies. Fails with the system's error text ("Connection refused", a time-out, ...).
core::Status tcp_connect(const std::string& host, std::uint16_t port,
                         std::optional<std::chrono::milliseconds> timeout = std::nullopt);

}  // namespace platform
