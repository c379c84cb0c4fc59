#include <brotli/encode.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "page_server.h"
#include "page_table.h"

namespace flipledger {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string body_of(const bridge::HttpResponse& r) { return {r.body.begin(), r.body.end()}; }

TEST(PageServer, EveryAddressUnderTheOriginServesTheEmbeddedPage) {
  const std::string page = read_file(std::string(FLIPLEDGER_PAGE_DIR) + "/index.html");
  ASSERT_FALSE(page.empty());
  const PageServer server(embedded_pages());
  for (const char* url :
       {"flipledger://localhost", "flipledger://localhost/", "flipledger://localhost/index.html",
        "flipledger://localhost/items/7", "flipledger://localhost/items/7/",
        "flipledger://localhost/?q=1#top", "flipledger://localhost/index%2Ehtml",
        "flipledger://localhost/%FF%FE", "flipledger://localhost/a%2", "flipledger://localhost/.\\index.html"}) {
    const auto r = server.serve(url);
    EXPECT_EQ(r.status, 200) << url;
    ASSERT_NE(r.header("Content-Type"), nullptr) << url;
    EXPECT_EQ(*r.header("Content-Type"), "text/html") << url;
    ASSERT_NE(r.header("Access-Control-Allow-Origin"), nullptr);
    EXPECT_EQ(*r.header("Access-Control-Allow-Origin"), "flipledger://localhost");
    EXPECT_EQ(r.header("Content-Security-Policy"), nullptr);
    EXPECT_EQ(body_of(r), page) << url;
  }
}

// The table holds the entry and exactly the styles and scripts it loads, each served with its
// own bytes and the content type a browser needs to run it.
TEST(PageServer, ServesEveryFileThePageLoadsWithItsType) {
  const std::string page = read_file(std::string(FLIPLEDGER_PAGE_DIR) + "/index.html");
  std::vector<std::string> loaded;
  const std::regex reference(R"re(<(?:script src|link rel="stylesheet" href)="([^"]+)")re");
  for (std::sregex_iterator it(page.begin(), page.end(), reference), end; it != end; ++it)
    loaded.push_back("/" + (*it)[1].str());
  ASSERT_GE(loaded.size(), 2u) << "the page loads its styles and script from files of their own";

  std::vector<std::string> keys;
  for (const auto& entry : embedded_pages()) keys.emplace_back(entry.key);
  std::vector<std::string> expected{"/index.html"};
  expected.insert(expected.end(), loaded.begin(), loaded.end());
  EXPECT_EQ(keys, expected);

  const PageServer server(embedded_pages());
  for (const auto& key : loaded) {
    const auto r = server.serve("flipledger://localhost" + key);
    EXPECT_EQ(r.status, 200) << key;
    ASSERT_NE(r.header("Content-Type"), nullptr) << key;
    EXPECT_EQ(*r.header("Content-Type"), key.ends_with(".js") ? "text/javascript" : "text/css")
        << key;
    EXPECT_EQ(body_of(r), read_file(std::string(FLIPLEDGER_PAGE_DIR) + key)) << key;
  }
}

// A table of several entries shows the lookup order: the path, then .html, then /index.html,
// then the root page; escapes and backslashes resolve to table keys.
struct Table {
  std::vector<std::vector<std::uint8_t>> packed;
  std::vector<EmbeddedPage> pages;
  Table(std::initializer_list<std::pair<const char*, std::string>> entries) {
    packed.reserve(entries.size());
    for (const auto& [key, text] : entries) {
      std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
      std::size_t size = out.size();
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                            reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
      out.resize(size);
      packed.push_back(std::move(out));
      pages.push_back({key, packed.back(), text.size()});
    }
  }
};

TEST(PageServer, LooksUpThePathThenHtmlThenIndexThenTheRootPage) {
  const Table table({{"/index.html", "<!doctype html>root"},
                     {"/about.html", "<html>about"},
                     {"/docs/index.html", "<!-- docs -->"},
                     {"/docs/a b.txt", "plain words"},
                     {"/é.html", "<p>accent"},
                     {"/logo.svg", "<html>not sniffed"},
                     {"/data.json", "{\"a\":1}"}});
  const PageServer server(table.pages);
  struct Case {
    const char* url;
    const char* body;
    const char* type;
  } cases[] = {
      {"flipledger://localhost/about", "<html>about", "text/html"},
      {"flipledger://localhost/about.html", "<html>about", "text/html"},
      {"flipledger://localhost/docs", "<!-- docs -->", "text/html"},
      {"flipledger://localhost/docs/", "<!-- docs -->", "text/html"},
      {"flipledger://localhost/docs%5Ca%20b.txt", "plain words", "text/plain"},
      {"flipledger://localhost/docs\\a b.txt", "plain words", "text/plain"},
      {"flipledger://localhost/%C3%A9", "<p>accent", "text/html"},
      {"flipledger://localhost/logo.svg", "<html>not sniffed", "image/svg+xml"},
      {"flipledger://localhost/data.json", "{\"a\":1}", "application/json"},
      {"flipledger://localhost/missing", "<!doctype html>root", "text/html"},
  };
  for (const auto& c : cases) {
    const auto r = server.serve(c.url);
    EXPECT_EQ(r.status, 200) << c.url;
    EXPECT_EQ(body_of(r), c.body) << c.url;
    EXPECT_EQ(*r.header("Content-Type"), c.type) << c.url;
  }
}

}  // namespace
}  // namespace flipledger
