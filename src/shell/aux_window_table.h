#pragma once
// The auxiliary windows as data: their labels, pages, titles and sizes, the backup window's view
// rule, each window's build-failure text and where the result window is placed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

/// One auxiliary window. Sizes are logical pixels.
struct AuxWindowSpec {
  std::string label;
  std::string page;   ///< address under the application's local origin, with its version query
  std::string title;
  double width = 0;
  double height = 0;
  double min_width = 0;
  double min_height = 0;
  bool always_on_top = false;
  bool takes_focus = true;   ///< false: neither the window nor its web view takes the focus
  bool focus_on_reopen = true;  ///< false: opening it again only shows it
  std::string failure_prefix;  ///< the build-failure text before the shell's error
};

inline constexpr char kAccountLabel[] = "account";
inline constexpr char kQuickSayLabel[] = "quicksay";
inline constexpr char kToastLabel[] = "toast";
inline constexpr char kDiffLabel[] = "diff";
inline constexpr char kBackupLabel[] = "backup";

/// The five auxiliary windows, in a fixed order. The backup row carries its commit view.
const std::vector<AuxWindowSpec>& aux_window_specs();

/// The row of `label`; null for a label that is not an auxiliary window.
const AuxWindowSpec* find_aux_window_spec(std::string_view label);

/// "log" when `view` is exactly "log", "commit" for anything else (absent included).
std::string effective_backup_view(const std::optional<std::string>& view);

/// The backup window's row for an effective view: "log" gets its history title and size.
AuxWindowSpec backup_window_spec(std::string_view effective_view);

/// The text a failed build of `label` replies with: the window's prefix and the shell's error.
std::string build_failure_text(std::string_view label, std::string_view error);

/// Writes a failed build of the account window to the shell log and to standard error, as the
/// account window's failure is reported three times; other labels report only their reply.
void report_build_failure(std::string_view label, const std::string& failure_text);

/// The result window's outer top-left corner for a primary screen rectangle in physical pixels:
/// (left + width - 424, top + height - 344), saturated to the signed 32-bit range.
std::pair<std::int32_t, std::int32_t> toast_position(std::int64_t left, std::int64_t top,
                                                     std::int64_t width, std::int64_t height);

}  // namespace shell
