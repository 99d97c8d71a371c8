// pellmar-make-icons OUTPUT_DIR: writes the packaging icons that the application's configuration
// lists (its bundle icons, "icons/NAME", relative to OUTPUT_DIR), all drawn from the window icon.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "config/app_context.h"
#include "config/page_store.h"
#include "icons/bundle_icons.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: pellmar-make-icons OUTPUT_DIR\n";
    return 2;
  }
  const fs::path root = argv[1];
  auto context = config::build_app_context(config::EmbeddedPageTable{});
  if (!context.ok()) {
    std::cerr << "pellmar-make-icons: " << context.error() << "\n";
    return 1;
  }
  for (const std::string& entry : context->config.bundle_icons) {
    const fs::path target = root / entry;
    auto bytes = icons::make_bundle_icon(context->default_window_icon, target.filename().string());
    if (!bytes.ok()) {
      std::cerr << "pellmar-make-icons: " << bytes.error() << "\n";
      return 1;
    }
    // Written beside and renamed, so that an interrupted run leaves no half file behind.
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    const fs::path part = target.string() + ".part";
    std::ofstream file(part, std::ios::binary);
    file << bytes.value();
    file.close();
    if (file) fs::rename(part, target, error);
    if (!file || error) {
      std::cerr << "pellmar-make-icons: cannot write " << target.string() << ": " << error.message() << "\n";
      return 1;
    }
  }
  return 0;
}
