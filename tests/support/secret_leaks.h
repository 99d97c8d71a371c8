#pragma once
// Looks for a secret (a key, a token) where a test's run may have left it: every file of the
// test's own folders and the output the test captured, in each form a leak takes.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

/// The shortest secret that can be told from other text: a shorter one, and the parts of its
/// encodings, turn up in any file by chance.
inline constexpr std::size_t kShortestFindableSecret = 6;

/// One form of a secret's bytes: what it is ("as written", "base64", "URL-encoded") and the bytes.
struct SecretForm {
  std::string kind;
  std::string bytes;
};

/// The forms in which a secret's bytes show where they leaked: as written; base64, as the part
/// that the secret alone decides at each of the three places it can start within base64's
/// groups of three bytes, so that it is found inside a longer encoded text too (a "user:token"
/// header); and URL-encoded with upper- and lower-case hexadecimal digits.
std::vector<SecretForm> secret_forms(const std::string& secret);

/// Where a test may have left a secret.
struct LeakScan {
  /// Whole folders, with everything below them: the test's homes, its agent server home, its
  /// temporary folder.
  std::vector<std::filesystem::path> folders;
  /// Captured output: what it is (for the report) and its bytes.
  std::vector<std::pair<std::string, std::string>> outputs;
  /// Files or folders below `folders` that are not looked at: where the secret belongs.
  std::vector<std::filesystem::path> left_out;
};

/// One line for each place that holds one of the secrets in one of its forms: the file's path or
/// the output's name, the secret and the form. A secret shorter than kShortestFindableSecret
/// fails the test (it could not be told apart); an empty one is left alone.
std::vector<std::string> secret_leaks(const std::vector<std::string>& secrets, const LeakScan& scan);

}  // namespace test_support
