#pragma once
// Answers the web view's requests for page addresses from the embedded page table. Every
// address under the page origin yields a page: an unknown path falls back to index.html.

#include <span>
#include <string_view>

#include "bridge/http_records.h"
#include "page_table.h"

namespace flipledger {

class PageServer {
 public:
  explicit PageServer(std::span<const EmbeddedPage> table) : table_(table) {}

  // Decompresses the entry afresh on every request; no decompressed copy is kept.
  bridge::HttpResponse serve(std::string_view url) const;

  // The table key an address resolves to ("/index.html"), or nullptr when nothing matches.
  const EmbeddedPage* resolve(std::string_view url) const;

 private:
  const EmbeddedPage* find(std::string_view key) const;

  std::span<const EmbeddedPage> table_;
};

// The content type of a served entry: sniffed from its leading bytes, else by extension;
// an .svg path always by extension.
std::string_view content_type_of(std::string_view path, std::span<const std::uint8_t> content);

}  // namespace flipledger
