/*
 * Asks the page server for full addresses and checks the status, type and body of its answers. The
 * first two tests use the table embedded in the build and compare it with the files in the page
 * folder, so the build and that folder must belong together. The last test packs a small table of
 * its own, which gives each step of the lookup an entry to find.
 */
#include <brotli/encode.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/origins.h"
#include "page_server.h"
#include "page_table.h"

namespace flipledger {
namespace {

// The origins of the build under test: they differ between the systems.
const std::string kPage(bridge::kPageOrigin);

// Read in binary, since text mode on Windows would change line ends and the byte comparison would
// fail. A file that cannot be opened gives an empty string, which the first test rules out with
// its ASSERT.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string body_of(const bridge::HttpResponse& r) { return {r.body.begin(), r.body.end()}; }

// An address that matches no entry, such as `/items/7`, still answers 200 with the entry page, and
// so do broken escapes (`/a%2`) and bytes that are not UTF-8 (`/%FF%FE`).
TEST(PageServer, EveryAddressUnderTheOriginServesTheEmbeddedPage) {
  const std::string page = read_file(std::string(FLIPLEDGER_PAGE_DIR) + "/index.html");
  ASSERT_FALSE(page.empty());
  const PageServer server(embedded_pages());
  for (const std::string& url :
       {kPage, kPage + "/", kPage + "/index.html",
        kPage + "/items/7", kPage + "/items/7/",
        kPage + "/?q=1#top", kPage + "/index%2Ehtml",
        kPage + "/%FF%FE", kPage + "/a%2", kPage + "/.\\index.html"}) {
    const auto r = server.serve(url);
    EXPECT_EQ(r.status, 200) << url;
    ASSERT_NE(r.header("Content-Type"), nullptr) << url;
    EXPECT_EQ(*r.header("Content-Type"), "text/html") << url;
    ASSERT_NE(r.header("Access-Control-Allow-Origin"), nullptr);
    EXPECT_EQ(*r.header("Access-Control-Allow-Origin"), kPage);
    EXPECT_EQ(r.header("Content-Security-Policy"), nullptr);
    EXPECT_EQ(body_of(r), page) << url;
  }
}

// The table holds the entry and exactly the styles and scripts it loads, each served with its
// own bytes and the content type a browser needs to run it.
TEST(PageServer, ServesEveryFileThePageLoadsWithItsType) {
  const std::string page = read_file(std::string(FLIPLEDGER_PAGE_DIR) + "/index.html");
  // The page's references in document order: its style sheets in the head, then its scripts.
  std::vector<std::pair<std::size_t, std::string>> found;
  // Scripts are gathered first and style sheets second, so each hit keeps its offset in the page;
  // sorting by it afterwards restores document order.
  for (const std::string opening : {"<script src=\"", "<link rel=\"stylesheet\" href=\""}) {
    for (auto at = page.find(opening); at != std::string::npos; at = page.find(opening, at + 1)) {
      const auto start = at + opening.size();
      // The reference runs up to its closing quote and gets a leading slash: a source of `a/b.js`
      // becomes the key `/a/b.js`.
      found.emplace_back(at, "/" + page.substr(start, page.find('"', start) - start));
    }
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> loaded;
  for (auto& [at, key] : found) loaded.push_back(std::move(key));
  ASSERT_GE(loaded.size(), 2u) << "the page loads its styles and script from files of their own";

  std::vector<std::string> keys;
  for (const auto& entry : embedded_pages()) keys.emplace_back(entry.key);
  std::vector<std::string> expected{"/index.html"};
  expected.insert(expected.end(), loaded.begin(), loaded.end());
  // An exact match of the lists: an unused file in the table, a missing one or a different order
  // all fail.
  EXPECT_EQ(keys, expected);

  const PageServer server(embedded_pages());
  for (const auto& key : loaded) {
    const auto r = server.serve(kPage + key);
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
      // size goes in as the room in out and comes back as the bytes written, so out is cut to it
      // afterwards. The entry also records the unpacked length, text.size().
      std::size_t size = out.size();
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                            reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
      out.resize(size);
      packed.push_back(std::move(out));
      pages.push_back({key, packed.back(), text.size()});
    }
  }
};

// `/docs` is tried as itself, then as `/docs.html`, then found as `/docs/index.html`.
// `/docs%5Ca%20b.txt` decodes to a backslash and a space, and the backslash counts as a slash in
// the lookup. Types follow the extension, not the content: logo.svg begins with an html tag and is
// still image/svg+xml.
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
    std::string url;
    const char* body;
    const char* type;
  } cases[] = {
      {kPage + "/about", "<html>about", "text/html"},
      {kPage + "/about.html", "<html>about", "text/html"},
      {kPage + "/docs", "<!-- docs -->", "text/html"},
      {kPage + "/docs/", "<!-- docs -->", "text/html"},
      {kPage + "/docs%5Ca%20b.txt", "plain words", "text/plain"},
      {kPage + "/docs\\a b.txt", "plain words", "text/plain"},
      {kPage + "/%C3%A9", "<p>accent", "text/html"},
      {kPage + "/logo.svg", "<html>not sniffed", "image/svg+xml"},
      {kPage + "/data.json", "{\"a\":1}", "application/json"},
      {kPage + "/missing", "<!doctype html>root", "text/html"},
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
