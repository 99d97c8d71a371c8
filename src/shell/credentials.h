#pragma once
// The program's entries in the credential store and the managed API keys of model providers.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/credential_store.h"

namespace shell {

/// The service name every entry of the program is stored under.
inline constexpr std::string_view kCredentialService = "Corveth Desktop";

/// The names of the managed API keys, in their fixed order.
inline constexpr std::array<std::string_view, 5> kManagedKeyNames = {
    "ZHIPU_API_KEY", "ZHIPU_CODING_API_KEY", "MOONSHOT_API_KEY", "OPENROUTER_API_KEY",
    "MIMO_API_KEY"};

/// One managed API key with its value as stored (not trimmed).
struct ManagedApiKey {
  std::string name;
  std::string value;
  bool operator==(const ManagedApiKey&) const = default;
};

/// True when the text is exactly one of the managed key names.
bool is_managed_key_name(std::string_view name);

/// The credential entry of a key name under kCredentialService; fails only for a name the store
/// refuses (empty, not UTF-8, too long). Does not touch the store.
core::Result<platform::CredentialEntry> open_credential_entry(std::string_view name);

/// The managed keys whose stored value is not blank, in the fixed order; any failure to open
/// or read a key leaves it out. Never fails.
std::vector<ManagedApiKey> managed_api_keys();

/// The managed keys whose stored value is not blank, in the fixed order; fails with the store's
/// text on the first failure other than "nothing stored" (for callers that must not mistake an
/// unreachable store for an empty one).
core::Result<std::vector<ManagedApiKey>> read_managed_api_keys();

}  // namespace shell
