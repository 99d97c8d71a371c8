#pragma once
// The output of "git rev-list --left-right --count A...B".

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace github {

/// The two counts on either side of the first tab, each read leniently as an unsigned 32-bit
/// number (0 when unreadable); none when the text holds no tab.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_ahead_behind(std::string_view text);

}  // namespace github
