/*
 * Looks up the managed API keys one by one in the credential store. Both public readers share
 * collect_keys and differ only in whether a store failure ends the collection or skips that key.
 */
#include "shell/credentials.h"

#include "core/text.h"

namespace shell {

bool is_managed_key_name(std::string_view name) {
  for (const auto managed : kManagedKeyNames) {
    if (managed == name) return true;
  }
  return false;
}

core::Result<platform::CredentialEntry> open_credential_entry(std::string_view name) {
  return platform::CredentialEntry::open(std::string(kCredentialService), std::string(name));
}

namespace {

// Reads every managed key; `strict` stops at the first failure other than "nothing stored".
core::Result<std::vector<ManagedApiKey>> collect_keys(bool strict) {
  std::vector<ManagedApiKey> keys;
  for (const auto name : kManagedKeyNames) {
    auto entry = open_credential_entry(name);
    if (!entry) {
      if (strict) return entry.failure();
      continue;
    }
    auto value = entry->read();
    if (!value) {
      // A key that was never stored is normal, so even the strict reading passes over it.
      if (strict && !platform::is_no_credential(value.error())) return value.failure();
      continue;
    }
    if (core::is_blank(*value)) continue;
    keys.push_back(ManagedApiKey{std::string(name), std::move(*value)});
  }
  return keys;
}

}  // namespace

// With strict off, collect_keys has no failing return, so taking the value needs no check. A new
// failure path there would break this.
std::vector<ManagedApiKey> managed_api_keys() { return std::move(collect_keys(false).value()); }

core::Result<std::vector<ManagedApiKey>> read_managed_api_keys() { return collect_keys(true); }

}  // namespace shell
