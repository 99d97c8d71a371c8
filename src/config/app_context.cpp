/*
 * Assembles the application's read-only record at start from constants, the page table, the
 * permission manifests and the resolved grants. Any step that fails to parse or resolve ends the
 * build with its failure, so no half-filled context is handed out. build_app_context_on_own_thread
 * runs the same build on a larger stack and moves the result back to the caller. A failure can
 * then be reported as one line together with the exit code.
 */
#include "config/app_context.h"

#include <charconv>
#include <optional>
#include <ostream>

#include "config/large_stack_thread.h"

namespace config {
namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

std::optional<std::uint64_t> parse_number(std::string_view text) {
  // "0" passes, while "" and "01" do not.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so "12x" is caught by the end check;
  // a number beyond 64 bits is caught by the error code. A sign is never accepted for an unsigned
  // value.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty.
bool valid_identifiers(std::string_view text) {
  if (text.empty()) return false;
  std::size_t length = 0;
  for (char c : text) {
    if (c == '.') {
      if (length == 0) return false;
      length = 0;
      continue;
    }
    const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!allowed) return false;
    ++length;
  }
  // Catches a trailing dot, as in "rc.", which leaves the last identifier empty.
  return length != 0;
}

}  // namespace

core::Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  // Quotes the whole input, not the part that is left after the cuts below.
  const auto invalid = [&] { return core::fail("invalid semantic version: " + std::string(text)); };
  SemanticVersion version;
  std::string_view core_part = text;
  // Build metadata is cut off before the dash is searched for, since it may hold dashes itself:
  // "1.2.3+a-b" has no pre-release, only the metadata "a-b".
  if (const auto plus = core_part.find('+'); plus != std::string_view::npos) {
    version.build_metadata = std::string(core_part.substr(plus + 1));
    if (!valid_identifiers(version.build_metadata)) return invalid();
    core_part = core_part.substr(0, plus);
  }
  // The first dash splits; later ones belong to the pre-release, so "1.0.0-a-b" gives "a-b".
  if (const auto dash = core_part.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(core_part.substr(dash + 1));
    if (!valid_identifiers(version.pre_release)) return invalid();
    core_part = core_part.substr(0, dash);
  }
  const auto first = core_part.find('.');
  if (first == std::string_view::npos) return invalid();
  const auto second = core_part.find('.', first + 1);
  if (second == std::string_view::npos) return invalid();
  const auto major = parse_number(core_part.substr(0, first));
  const auto minor = parse_number(core_part.substr(first + 1, second - first - 1));
  const auto patch = parse_number(core_part.substr(second + 1));
  if (!major || !minor || !patch) return invalid();
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

core::Result<AppContext> build_app_context(EmbeddedPageTable pages) {
  AppContext context;
  AppConfig& config = context.config;
  config.product_name = "鹿灯 Pellmar";
  config.main_binary_name = "Pellmar";
  config.version = "0.3.12";
  config.identifier = "local.pellmar.desktop";
  config.dev_url = "http://127.0.0.1:3080/";
  auto dev_origin = parse_url_origin(config.dev_url);
  if (!dev_origin.ok()) return core::fail("invalid development address: " + dev_origin.error());
  config.dev_origin = dev_origin.value();
  config.front_end_dir = "../dist";
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico",
                         "icons/icon.png"};

  context.pages = pages;

  auto version = parse_semantic_version(config.version);
  if (!version.ok()) return version.failure();
  context.package = PackageInfo{config.product_name, version.value(), "", "", "desktop-tandrel"};

  // The manifests come first because the grants are resolved through them.
  context.manifests = build_manifests();
  auto access = resolve_grants(context.manifests, app_capabilities());
  if (!access.ok()) return access.failure();
  context.access = std::move(access.value());
  context.access.checks_app_commands = true;

  context.default_window_icon = default_window_icon();
  return context;
}

core::Result<AppContext> build_app_context_on_own_thread(EmbeddedPageTable pages) {
  // Filled in by the other thread through the reference capture. run_with_stack returns only after
  // that thread has ended, so reading it afterwards needs no lock.
  std::optional<core::Result<AppContext>> built;
  const auto ran = run_with_stack(kContextStackBytes, "app-context", [&] { built.emplace(build_app_context(pages)); });
  if (!ran.ok()) return ran.failure();
  if (!built) return core::fail("the context thread produced no result");
  return std::move(*built);
}

int report_app_context_failure(std::ostream& err, const std::string& reason) {
  err << "building the generated application context failed during its creation: " << reason << "\n";
  // Pushes the line out before the caller ends the process.
  err.flush();
  return kAppContextFailureExitCode;
}

}  // namespace config
