// The credential entry itself, in this process, against the test run's own credential store.

#include <gtest/gtest.h>

#include <string>

#include "integration/keys/run_support.h"
#include "platform/credential_store.h"
#include "shell/credentials.h"

namespace {

using platform::CredentialErrorKind;
using platform::credential_error_kind;

// Fixture for tests that touch the real store under a name of their own. It has no TearDown, so a
// test that stores a value must also remove it.
class CredentialEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so nothing is read or written
    // outside the private store.
    ASSERT_TRUE(keys_test::in_private_credential_store())
        << "run inside tests/tools/private-session.sh or tools/test-windows.sh; refusing to touch "
           "any other credential store";
  }
  // A name no other test uses.
  const std::string name_ = "PELLMAR_ENTRY_TEST_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

TEST_F(CredentialEntry, ReadWriteRemoveRoundTrip) {
  // Opening succeeds although nothing is stored under the name yet; a missing item shows only when
  // it is read.
  auto entry = shell::open_credential_entry(name_);
  ASSERT_TRUE(entry.ok()) << entry.error();
  EXPECT_EQ(entry->service(), "Corveth Desktop");

  auto missing = entry->read();
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No matching entry found in secure storage");
  EXPECT_EQ(credential_error_kind(missing.error()), CredentialErrorKind::NoEntry);

  // The entry keeps surrounding blanks as given. Trimming belongs to the --set-key tool, whose own
  // tests expect it.
  ASSERT_TRUE(entry->write(" first ").ok());
  EXPECT_EQ(entry->read().value(), " first ");
  // The length is passed because a plain literal would end at the nul: 3 + 1 + 6 = 10 bytes. This
  // write also replaces the first value.
  ASSERT_TRUE(entry->write(std::string("nul\0inside", 10)).ok());
  EXPECT_EQ(entry->read().value(), std::string("nul\0inside", 10));

  ASSERT_TRUE(entry->remove().ok());
  // Removing a missing item must fail. The Windows clear_credential loops until remove fails, so a
  // success here would keep it running forever.
  const auto again = entry->remove();
  ASSERT_FALSE(again.ok());
  EXPECT_TRUE(platform::is_no_credential(again.error()));
}

TEST_F(CredentialEntry, RefusesBadNamesAndValuesBeforeTheStore) {
  struct NameCase {
    std::string name;
    bool accepted;
    std::string error;
    CredentialErrorKind kind;
  } names[] = {
      {"", false, "Attribute user is invalid: cannot be empty", CredentialErrorKind::Invalid},
      {"BAD\xff", false, "Attribute user is invalid: not UTF-8 text", CredentialErrorKind::Invalid},
      {std::string(513, 'N'), false,
       "Attribute 'user' is longer than platform limit of 512 chars", CredentialErrorKind::TooLong},
      {std::string(512, 'N'), true, "", CredentialErrorKind::Platform},
  };
  for (const auto& c : names) {
    auto entry = shell::open_credential_entry(c.name);
    EXPECT_EQ(entry.ok(), c.accepted) << c.name.size();
    // The accepted row, 512 characters against the refused 513, ends here, so its error and kind
    // are placeholders that are not compared.
    if (entry.ok()) continue;
    EXPECT_EQ(entry.error(), c.error);
    EXPECT_EQ(credential_error_kind(entry.error()), c.kind);
  }

  auto entry = shell::open_credential_entry(name_);
  ASSERT_TRUE(entry.ok());
  // Byte 0xC3 opens a two-byte UTF-8 sequence and needs a byte from 0x80 to 0xBF next; "(" is
  // 0x28.
  const auto bad_text = entry->write("\xc3(");
  ASSERT_FALSE(bad_text.ok());
  EXPECT_EQ(bad_text.error(), "Data is not UTF-8 encoded");
  EXPECT_EQ(credential_error_kind(bad_text.error()), CredentialErrorKind::BadEncoding);
  // The limit applies to the value as UTF-16: 1281 ASCII characters take 2562 bytes, just above
  // 2560, while 1280 would fit exactly.
  const auto too_long = entry->write(std::string(1281, 'v'));
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(credential_error_kind(too_long.error()), CredentialErrorKind::TooLong);
  EXPECT_TRUE(platform::is_no_credential(entry->read().error()));  // nothing was written
}

// The kind is worked out from the text alone. The missing-entry text has to match as a whole: one
// added full stop, or the same words after another prefix, turns it into Platform. The length
// message is recognised with any attribute and limit, here 'x' and 9 instead of 'user' and 512.
TEST(CredentialErrorKind, TellsTheFixedTextsApart) {
  struct Case {
    std::string text;
    CredentialErrorKind kind;
  } cases[] = {
      {"No matching entry found in secure storage", CredentialErrorKind::NoEntry},
      {"No matching entry found in secure storage.", CredentialErrorKind::Platform},
      {platform::unreachable_credential_prefix() + "Could not connect", CredentialErrorKind::Unreachable},
      {"Platform secure storage failure: No matching entry found in secure storage",
       CredentialErrorKind::Platform},
      {"Entry is matched by 2 credentials: [\"a\", \"b\"]", CredentialErrorKind::Ambiguous},
      {"Attribute 'x' is longer than platform limit of 9 chars", CredentialErrorKind::TooLong},
      {"Attribute user is invalid: cannot be empty", CredentialErrorKind::Invalid},
      {"something else", CredentialErrorKind::Platform},
  };
  for (const auto& c : cases) EXPECT_EQ(credential_error_kind(c.text), c.kind) << c.text;
}

}  // namespace
