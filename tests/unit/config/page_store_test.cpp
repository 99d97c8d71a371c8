#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <filesystem>
#include <vector>

#include "config/page_store.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

using test_support::read_file;

std::vector<unsigned char> compress(const std::string& text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

const fs::path kDist = fs::path(PELLMAR_SOURCE_DIR) / "dist";
// The pages as the build makes them from dist/: the shared parts inlined at their markers.
const fs::path kBuilt = fs::path(PELLMAR_BUILD_DIR) / "pages" / "html";

// The files in the folders of dist/ are shared parts, not pages.
TEST(PageStoreTest, EveryDistFileIsEmbeddedUnderItsNameAndDecodesToItsBuiltPage) {
  const auto pages = config::embedded_pages();
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(kDist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string key = "/" + entry.path().filename().string();
    const auto first = config::find_page(pages, key);
    ASSERT_TRUE(first.has_value()) << key;
    const auto built = read_file(kBuilt / entry.path().filename());
    ASSERT_TRUE(built.has_value()) << key;
    EXPECT_EQ(*first, *built) << key;
    EXPECT_EQ(first->find("@include"), std::string::npos) << key;
    // Nothing is cached: a second request decodes again to the same bytes.
    EXPECT_EQ(config::find_page(pages, key), first) << key;
  }
  EXPECT_EQ(pages.entries.size(), files);
}

TEST(PageStoreTest, IndexPageIsTheEmptyTitledDocument) {
  const auto index = config::find_page(config::embedded_pages(), "/index.html");
  ASSERT_TRUE(index.has_value());
  EXPECT_NE(index->find("<title>鹿灯 Pellmar</title>"), std::string::npos);
  EXPECT_NE(index->find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(index->find("<body></body>"), std::string::npos);
  EXPECT_EQ(index->find("<script"), std::string::npos);
  EXPECT_EQ(index->find("<style"), std::string::npos);
}

TEST(PageStoreTest, ProtocolLookupOfTheEmbeddedPages) {
  const auto pages = config::embedded_pages();
  const std::string backup = read_file(kBuilt / "backup.html").value_or("");
  const std::string index = read_file(kBuilt / "index.html").value_or("");
  struct Case {
    const char* request;
    const std::string* page;
  };
  const Case cases[] = {
      {"backup.html?v=1788025298", &backup},
      {"/backup.html?v=1788025298", &backup},
      {"backup.html", &backup},
      {"backup", &backup},
      {"backup.html#top", &backup},
      {"backup.html?v=1", &backup},
      {"backup.html?v=1788025298#history", &backup},
      {"backup#x.html", &backup},
      {"pellmar://localhost/backup.html?v=1788025298", &backup},
      {"", &index},
      {"/", &index},
      {"pellmar://localhost", &index},
      {"pellmar://localhost/", &index},
      {"?v=1788025298", &index},
      {"Backup.html", &index},
      {"BACKUP", &index},
      {"backup.htm", &index},
      {"backup.html ", &index},
      {"//backup.html", &index},
      {"nothing-here.html", &index},
      {"index", &index},
  };
  for (const auto& c : cases) {
    const auto served = config::serve_page(pages, c.request);
    ASSERT_TRUE(served.has_value()) << c.request;
    EXPECT_TRUE(*served == *c.page) << c.request;
  }
}

// A small table of its own shows the order of the tries and that broken data counts as missing.
TEST(PageStoreTest, TriesInOrderAndTreatsUndecodableDataAsMissing) {
  const auto index = compress("INDEX");
  const auto plain = compress("A");
  const auto html = compress("A.HTML");
  const auto nested = compress("DOCS");
  auto truncated = compress(std::string(5000, 'x') + "tail");
  truncated.resize(truncated.size() / 2);
  auto trailing = compress("T");
  trailing.push_back(0x00);
  const std::vector<unsigned char> garbage = {0xff, 0xff, 0xff, 0xff, 0x00, 0x13};
  const config::PageAsset assets[] = {
      {"/index.html", index},       {"/a", plain},         {"/a.html", html},
      {"/docs/index.html", nested}, {"/cut.html", truncated}, {"/trail.html", trailing},
      {"/junk.html", garbage},
  };
  const config::EmbeddedPageTable table{assets};
  struct Case {
    const char* request;
    const char* served;
  };
  const Case cases[] = {
      {"a", "A"},           {"a.html", "A.HTML"},    {"docs", "DOCS"},        {"docs/", "DOCS"},
      {"docs/index.html", "DOCS"}, {"cut.html", "INDEX"}, {"cut", "INDEX"},   {"trail.html", "INDEX"},
      {"junk.html", "INDEX"}, {"junk", "INDEX"},     {"", "INDEX"},
  };
  for (const auto& c : cases) EXPECT_EQ(config::serve_page(table, c.request), std::string(c.served)) << c.request;
  for (const char* key : {"/cut.html", "/trail.html", "/junk.html", "a", "/A", "/a.html "}) {
    EXPECT_FALSE(config::find_page(table, key).has_value()) << key;
  }
  // Without a decodable index page nothing is served.
  const config::PageAsset only_broken[] = {{"/index.html", garbage}};
  EXPECT_FALSE(config::serve_page(config::EmbeddedPageTable{only_broken}, "x").has_value());
}

}  // namespace
