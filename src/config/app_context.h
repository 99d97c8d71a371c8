#pragma once
// Everything the application carries compiled in apart from its code, built once at start.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "config/access_control.h"
#include "config/page_store.h"
#include "config/permission_manifest.h"
#include "config/url_origin.h"
#include "config/window_icon.h"
#include "core/result.h"

namespace config {

/// major.minor.patch, then optionally "-" pre-release and "+" build metadata.
struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build_metadata;
  bool operator==(const SemanticVersion&) const = default;
};

/// Reads a semantic version; fails on anything else (missing parts, leading zeros, signs).
core::Result<SemanticVersion> parse_semantic_version(std::string_view text);

/// The application's identity and build settings.
struct AppConfig {
  std::string product_name;
  std::string main_binary_name;
  std::string version;
  std::string identifier;
  std::string dev_url;
  UrlOrigin dev_origin;  ///< dev_url, parsed; read by nothing at run time
  std::string front_end_dir;
  std::vector<std::string> bundle_icons;
};

/// What the package says about itself.
struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

/// The record the desktop application is built from; read-only once built.
struct AppContext {
  AppConfig config;
  EmbeddedPageTable pages;
  WindowIcon default_window_icon;
  PackageInfo package;
  std::vector<PermissionManifest> manifests;
  AccessControlTable access;
};

/// Builds the context from constants and the page table; fails only when a compiled-in text
/// (the development address, the version, an origin pattern) does not parse.
core::Result<AppContext> build_app_context(EmbeddedPageTable pages);

/// build_app_context on a thread of its own with an 8 MiB stack, waited for.
core::Result<AppContext> build_app_context_on_own_thread(EmbeddedPageTable pages);

/// The exit code of a process whose application context could not be built.
inline constexpr int kAppContextFailureExitCode = 101;

/// Writes the one line saying that building the application context failed (with `reason`)
/// to `err` and returns kAppContextFailureExitCode for the caller to exit with.
int report_app_context_failure(std::ostream& err, const std::string& reason);

}  // namespace config
