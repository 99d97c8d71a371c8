/*
 * Finds embedded pages by path and unpacks them from Brotli on each request. serve_page reduces a
 * request to a path and tries several keys in turn through find_page, which decodes the first
 * entry with that key. Data that does not decode counts as not found, so the next key is tried.
 */
#include "config/page_store.h"

#include <brotli/decode.h>

#include <memory>

namespace config {
namespace {

std::optional<std::string> decode_brotli(std::span<const unsigned char> data) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::string out;
  // At least 64 bytes, so that the doubling below never starts from zero.
  out.resize(data.size() < 64 ? 64 : data.size());
  std::size_t in_left = data.size();
  const std::uint8_t* in = data.data();
  std::size_t produced = 0;
  for (;;) {
    std::size_t out_left = out.size() - produced;
    // Worked out anew in each round, because the resize may have moved the buffer.
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + produced;
    const auto result =
        BrotliDecoderDecompressStream(decoder.get(), &in_left, &in, &out_left, &next_out, nullptr);
    produced = out.size() - out_left;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes after the end of the stream mean the data is not one stream.
      if (in_left != 0) return std::nullopt;
      out.resize(produced);
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      // 100 input bytes start with room for 100, then 200, then 400; what is already written stays
      // in place.
      out.resize(out.size() * 2);
      continue;
    }
    return std::nullopt;  // an error, or input that ends before the stream does
  }
}

}  // namespace

std::optional<std::string> find_page(const EmbeddedPageTable& pages, std::string_view key) {
  for (const auto& entry : pages.entries) {
    if (entry.key == key) return decode_brotli(entry.data);
  }
  return std::nullopt;
}

std::optional<std::string> serve_page(const EmbeddedPageTable& pages, std::string_view request) {
  request = request.substr(0, request.find_first_of("?#"));
  // A full URL of the local origin: drop its scheme and host.
  if (const auto scheme_end = request.find("://"); scheme_end != std::string_view::npos) {
    const auto path_start = request.find('/', scheme_end + 3);
    request = path_start == std::string_view::npos ? std::string_view() : request.substr(path_start);
  }
  std::string candidate;
  if (request.empty()) {
    candidate = "index.html";
  } else {
    candidate = std::string(request.front() == '/' ? request.substr(1) : request);
  }
  const std::string nested = candidate.empty() || candidate.back() == '/' ? candidate + "index.html"
                                                                          : candidate + "/index.html";
  // "/docs" tries "/docs", "/docs.html", "/docs/index.html" and last "/index.html", so an unknown
  // path gets the start page.
  for (const std::string& attempt : {candidate, candidate + ".html", nested, std::string("index.html")}) {
    if (auto page = find_page(pages, "/" + attempt)) return page;
  }
  return std::nullopt;
}

}  // namespace config
