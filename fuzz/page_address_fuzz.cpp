// Page address lookup: every address the web view asks for is answered with one of the
// table's pages (an unknown one with the root page), whole, with a content type.

#include <brotli/encode.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "page_server.h"

using flipledger::fuzz::check;
using flipledger::EmbeddedPage;

namespace {

// A table with the shapes the lookup tells apart: a root page, a folder's index page, a page
// reached without its .html, an image sniffed by its bytes and one typed by its extension.
struct Table {
  std::map<std::string, std::string> texts;
  std::vector<std::vector<std::uint8_t>> packed;
  std::vector<EmbeddedPage> pages;

  Table() {
    texts = {{"/index.html", "<!doctype html><p>root"},
             {"/items/index.html", "<html>items"},
             {"/about.html", "plain about"},
             {"/logo.svg", "<svg/>"},
             {"/pixel", "\x89PNG\r\n\x1a\n"}};
    packed.reserve(texts.size());
    for (const auto& [key, text] : texts) {
      std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
      std::size_t size = out.size();
      check(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                  reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                  out.data()) == BROTLI_TRUE,
            "the table compresses");
      out.resize(size);
      packed.push_back(std::move(out));
      pages.push_back({texts.find(key)->first, packed.back(), text.size()});
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Table table;
  const flipledger::PageServer server(table.pages);
  const std::string_view url = flipledger::fuzz::as_text(data, size);

  const EmbeddedPage* page = server.resolve(url);
  check(page != nullptr, "every address resolves to a page");
  const auto response = server.serve(url);
  check(response.status == 200, "every address is served");
  const std::string& text = table.texts.at(std::string(page->key));
  check(std::string(response.body.begin(), response.body.end()) == text, "the page comes whole");
  const std::string* type = response.header("Content-Type");
  check(type != nullptr && !type->empty(), "a served page has a content type");
  return 0;
}
