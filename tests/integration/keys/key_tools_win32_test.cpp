// The key tools on the Windows credential store: generic credentials named "{key}.Corveth
// Desktop" that hold the value as UTF-16 code units.

#include <windows.h>
#include <wincred.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/text.h"
#include "core/wide_text.h"
#include "integration/keys/key_tools_fixture.h"

namespace keys_test {

void clear_credential(std::string_view name) {
  auto entry = shell::open_credential_entry(name);
  ASSERT_TRUE(entry.ok());
  while (entry->remove().ok()) {
  }
  ASSERT_EQ(entry->read().error(), kNoEntry.substr(1));
}

}  // namespace keys_test

namespace {

using keys_test::KeyTools;
using keys_test::kNoEntry;

// The credential as the system keeps it.
struct StoredCredential {
  bool found = false;
  std::u16string blob;
  std::string user;
  DWORD persist = 0;
};

StoredCredential read_raw(const std::string& key) {
  StoredCredential result;
  CREDENTIALW* credential = nullptr;
  if (!::CredReadW(core::to_wide(key + ".Corveth Desktop").c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
    return result;
  }
  result.found = true;
  result.blob.resize(credential->CredentialBlobSize / 2);
  std::memcpy(result.blob.data(), credential->CredentialBlob, result.blob.size() * 2);
  result.user = core::from_wide(credential->UserName ? credential->UserName : L"");
  result.persist = credential->Persist;
  ::CredFree(credential);
  return result;
}

void write_raw(const std::string& key, const void* blob, DWORD size) {
  std::wstring target = core::to_wide(key + ".Corveth Desktop");
  std::wstring user = core::to_wide(key);
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = target.data();
  credential.UserName = user.data();
  credential.CredentialBlobSize = size;
  credential.CredentialBlob = static_cast<LPBYTE>(const_cast<void*>(blob));
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  ASSERT_TRUE(::CredWriteW(&credential, 0)) << ::GetLastError();
}

TEST_F(KeyTools, NonAsciiValueIsStoredAsUtf16AndReadBackIntact) {
  // The value reaches the program on its command line: the code-page manifest keeps it UTF-8.
  expect_run(pellmar({"--set-key", "MIMO_API_KEY= sk-鹿灯 "}), "已保存 MIMO_API_KEY 到 Windows 凭据管理器\n", "", 0);
  const StoredCredential raw = read_raw("MIMO_API_KEY");
  ASSERT_TRUE(raw.found);
  EXPECT_EQ(raw.blob, u"sk-鹿灯");  // UTF-16 code units, no terminator
  EXPECT_EQ(raw.user, "MIMO_API_KEY");
  EXPECT_EQ(raw.persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
  EXPECT_EQ(stored("MIMO_API_KEY"), "sk-鹿灯");
  expect_run(pellmar({"--list-keys"}), "MIMO_API_KEY=***\n", "", 0);
  const std::vector<shell::ManagedApiKey> expected{{"MIMO_API_KEY", "sk-鹿灯"}};
  EXPECT_EQ(shell::managed_api_keys(), expected);
}

TEST_F(KeyTools, StoredBytesThatAreNotUtf16TextAreReportedAsSuch) {
  const char odd[] = {'a', 'b', 'c'};
  write_raw("ZHIPU_API_KEY", odd, sizeof odd);
  EXPECT_EQ(stored("ZHIPU_API_KEY"), "!Data is not UTF-8 encoded");
  const char16_t lone_surrogate[] = {u'a', 0xD800};
  write_raw("MIMO_API_KEY", lone_surrogate, sizeof lone_surrogate);
  EXPECT_EQ(stored("MIMO_API_KEY"), "!Data is not UTF-8 encoded");
  expect_run(pellmar({"--list-keys"}), "", "读取失败：Data is not UTF-8 encoded\n", 1);
  // Storing anew replaces the unreadable value; an empty value is no blob at all.
  expect_run(pellmar({"--set-key", "ZHIPU_API_KEY="}), "已保存 ZHIPU_API_KEY 到 Windows 凭据管理器\n", "", 0);
  EXPECT_EQ(stored("ZHIPU_API_KEY"), "");
  EXPECT_TRUE(read_raw("ZHIPU_API_KEY").blob.empty());
}

}  // namespace
