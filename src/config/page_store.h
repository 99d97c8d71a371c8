#pragma once
// The application's pages, compiled in Brotli-compressed and decoded on every request.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace config {

/// One page: "/" + its file name, and its bytes as one Brotli stream.
struct PageAsset {
  std::string_view key;
  std::span<const unsigned char> data;
};

/// The pages, in the table's order.
struct EmbeddedPageTable {
  std::span<const PageAsset> entries;
};

/// The pages built from dist/ into this program (constant data; the table only refers to it).
EmbeddedPageTable embedded_pages();

/// The decoded page whose key equals `key` byte for byte; none for any other key and none when
/// the stored stream does not decode whole. Decodes afresh on each call.
std::optional<std::string> find_page(const EmbeddedPageTable& pages, std::string_view key);

/// The page the page protocol serves for a request (a path, or a URL of the local origin):
/// query and fragment dropped, then the name, name + ".html", name + "/index.html" and finally
/// "index.html" are tried. None only when not even "/index.html" decodes.
std::optional<std::string> serve_page(const EmbeddedPageTable& pages, std::string_view request);

}  // namespace config
