/*
 * Searches captured output and whole folders for secrets in plain, base64 and URL-encoded form.
 * secret_leaks first turns each usable secret into its list of forms through secret_forms, then
 * runs the same search over the outputs and over each regular file below the folders. It gives at
 * most one line for a secret in a place, and a folder walk that breaks off fails the test.
 */
#include "support/secret_leaks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <system_error>

#include "core/base64.h"
#include "core/paths.h"
#include "support/test_support.h"

namespace test_support {
namespace fs = std::filesystem;

namespace {

std::string url_encoded(const std::string& bytes, const char* digits) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
        byte == '-' || byte == '.' || byte == '_' || byte == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(digits[byte >> 4]);
      out.push_back(digits[byte & 0xF]);
    }
  }
  return out;
}

// Equal bytes are kept once, under the first kind added: a secret of letters and digits alone
// encodes to itself and stays "as written".
void add_form(std::vector<SecretForm>& forms, const std::string& kind, std::string bytes) {
  if (bytes.empty()) return;
  for (const auto& form : forms) {
    if (form.bytes == bytes) return;
  }
  forms.push_back({kind, std::move(bytes)});
}

// The paths are compared as normalised text, so "a/./b" matches "a/b", but links are not resolved.
bool left_out(const fs::path& path, const std::vector<fs::path>& list) {
  const fs::path normal = path.lexically_normal();
  return std::any_of(list.begin(), list.end(), [&](const fs::path& out) { return out.lexically_normal() == normal; });
}

// A long secret is named by its start in a report.
std::string shown(const std::string& secret) {
  constexpr std::size_t kShown = 24;
  return secret.size() <= kShown ? secret : secret.substr(0, kShown) + "...";
}

}  // namespace

std::vector<SecretForm> secret_forms(const std::string& secret) {
  std::vector<SecretForm> forms;
  add_form(forms, "as written", secret);
  // Bytes before the secret shift it within the groups; each output character carries six bits,
  // and only those whose bits all come from the secret are the same in every text around it.
  for (std::size_t before = 0; before < 3; ++before) {
    const std::string encoded = core::base64_encode(std::string(before, '\0') + secret);
    // For a secret of 6 bytes with one byte before it, first is (8 + 5) / 6 = 2 and end is 56 / 6
    // = 9. Characters 2 to 8 are kept: character 1 still mixes in bits of the byte before, and
    // character 9 would take bits of what follows.
    const std::size_t first = (8 * before + 5) / 6;
    const std::size_t end = 8 * (before + secret.size()) / 6;
    if (end > first) add_form(forms, "base64", encoded.substr(first, end - first));
  }
  add_form(forms, "URL-encoded", url_encoded(secret, "0123456789ABCDEF"));
  add_form(forms, "URL-encoded", url_encoded(secret, "0123456789abcdef"));
  return forms;
}

std::vector<std::string> secret_leaks(const std::vector<std::string>& secrets, const LeakScan& scan) {
  std::vector<std::pair<std::string, std::vector<SecretForm>>> wanted;
  for (const auto& secret : secrets) {
    const bool again = std::any_of(wanted.begin(), wanted.end(), [&](const auto& known) { return known.first == secret; });
    if (secret.empty() || again) continue;
    if (secret.size() < kShortestFindableSecret) {
      ADD_FAILURE() << "the secret \"" << secret << "\" is too short to be told from other text; use one of at least "
                    << kShortestFindableSecret << " bytes";
      continue;
    }
    wanted.emplace_back(secret, secret_forms(secret));
  }
  std::vector<std::string> found;
  const auto look_in = [&](const std::string& place, const std::string& bytes) {
    for (const auto& [secret, forms] : wanted) {
      for (const auto& form : forms) {
        if (bytes.find(form.bytes) == std::string::npos) continue;
        found.push_back(place + " holds \"" + shown(secret) + "\" " + form.kind);
        // The first form that matches settles this secret for this place; the search goes on with
        // the next secret.
        break;
      }
    }
  };
  for (const auto& [name, bytes] : scan.outputs) look_in(name, bytes);
  for (const auto& folder : scan.folders) {
    std::error_code error;
    if (!fs::exists(folder, error)) continue;
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (error) break;
      if (left_out(it->path(), scan.left_out)) {
        // For a folder this also skips everything below it; for a file it changes nothing.
        it.disable_recursion_pending();
        continue;
      }
      // A link is looked at where it leads, when that lies in a folder scanned.
      std::error_code kind_error;
      if (it->is_symlink(kind_error) || !it->is_regular_file(kind_error)) continue;
      look_in(text_of(it->path()), read_file(it->path()).value_or(""));
    }
    // A failed step leaves the iterator at its end with the error set. Without this check a walk
    // cut short would look like a folder without leaks.
    EXPECT_FALSE(error) << "could not look through " << text_of(folder) << ": " << error.message();
  }
  return found;
}

}  // namespace test_support
