#pragma once
// The two whole-file writers, for tests that hold for both.

#include <filesystem>
#include <string_view>
#include <utility>

#include "platform/file_write.h"

namespace platform_test {

using WholeFileWriter = core::Status (*)(const std::filesystem::path&, std::string_view);

inline constexpr std::pair<const char*, WholeFileWriter> kWholeFileWriters[] = {
    {"private", platform::replace_private_file},
    {"settings", platform::replace_settings_file},
};

}  // namespace platform_test
