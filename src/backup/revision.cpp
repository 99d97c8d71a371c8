/*
 * Checks only a revision's spelling, without running git, so a well-formed result may still name
 * no commit.
 */
#include "backup/revision.h"

#include "core/text.h"

namespace backup {

core::Result<std::string> validate_commit_id(std::string_view text) {
  const std::string_view trimmed = core::trim(text);
  if (trimmed.empty()) return core::fail("无效的提交号");
  for (const char c : trimmed) {
    // Explicit ranges ignore the locale; "HEAD~1" fails at its "~".
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit) return core::fail("无效的提交号");
  }
  return std::string(trimmed);
}

}  // namespace backup
