/*
 * Answers a page address with a decompressed entry of the embedded table. serve asks resolve for
 * the entry; resolve cleans the path, tries a few candidate names in turn and looks each up
 * through find once absolute_key has brought it into the table's key form. Decompression comes
 * before the headers, because the content type is read from the decompressed bytes. Nothing is
 * remembered between requests, and failures come back as status 404 or 500.
 */
#include "page_server.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "bridge/origins.h"
#include "text_encoding.h"
#include "url_path.h"

namespace flipledger {

namespace {

// "/" followed by the components joined with "/"; a backslash also separates components.
std::string absolute_key(std::string_view path) {
  // Empty and "." parts drop out, so "docs//./a.html" and "\docs\a.html" both give "/docs/a.html".
  // A ".." part is kept as ordinary text and not resolved.
  std::string key;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = std::min(path.find_first_of("/\\", start), path.size());
    const auto part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      key += '/';
      key += part;
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool starts_with_tag(std::string_view text, std::string_view tag) {
  // Equal length fails too, since the character after the tag is needed: it keeps "<a" from
  // matching "<article>". Only the text is lowercased, so tags must be given in lower case.
  if (text.size() <= tag.size()) return false;
  for (std::size_t i = 0; i < tag.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != tag[i]) return false;
  const char after = text[tag.size()];
  return after == ' ' || after == '>';  // the tag ends here
}

// Recognises HTML and a few binary formats from the first bytes; "" when unsure.
std::string_view sniff(std::span<const std::uint8_t> content) {
  std::string_view text(reinterpret_cast<const char*>(content.data()),
                        std::min<std::size_t>(content.size(), 512));
  // Signatures are compared before whitespace is skipped, as they must start at the very first
  // byte.
  if (text.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (text.starts_with("GIF87a") || text.starts_with("GIF89a")) return "image/gif";
  if (text.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  const auto first = text.find_first_not_of(" \t\n\r\f");
  if (first == std::string_view::npos) return {};
  text.remove_prefix(first);
  static constexpr std::array<std::string_view, 17> kHtmlTags = {
      "<!doctype html", "<html", "<head", "<script", "<iframe", "<h1", "<div", "<font",
      "<table", "<a", "<style", "<title", "<b", "<body", "<br", "<p", "<!--"};
  for (auto tag : kHtmlTags)
    if (starts_with_tag(text, tag)) return "text/html";
  if (text.starts_with("<?xml")) return "text/xml";
  return {};
}

std::string_view type_by_extension(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kTypes = {{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".css", "text/css"},
      {".js", "text/javascript"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/vnd.microsoft.icon"},
      {".txt", "text/plain"},
  }};
  // Suffixes match case-sensitively, so ".PNG" falls through to the octet-stream default.
  for (const auto& [ext, type] : kTypes)
    if (ends_with(path, ext)) return type;
  return "application/octet-stream";
}

}  // namespace

std::string_view content_type_of(std::string_view path, std::span<const std::uint8_t> content) {
  // An SVG that opens with "<?xml" would otherwise be sniffed as text/xml.
  if (ends_with(path, ".svg")) return type_by_extension(path);
  const auto sniffed = sniff(content);
  if (sniffed.empty() || sniffed == "text/plain") return type_by_extension(path);
  return sniffed;
}

const EmbeddedPage* PageServer::find(std::string_view key) const {
  for (const auto& page : table_)
    if (page.key == key) return &page;
  return nullptr;
}

const EmbeddedPage* PageServer::resolve(std::string_view url) const {
  std::string_view raw = url_path(url);
  // Without this, "/docs/" would yield the candidate "/docs/.html" instead of "/docs.html".
  if (ends_with(raw, "/")) raw.remove_suffix(1);
  std::string path = to_valid_utf8(percent_decode(raw));
  if (path.empty()) path = "index.html";
  // The first match wins: "/about" tries "/about", "/about.html", "/about/index.html", then
  // "/index.html", so nullptr means the table lacks even the index page.
  const std::string candidates[] = {path, path + ".html", path + "/index.html", "index.html"};
  for (const auto& candidate : candidates)
    if (const auto* hit = find(absolute_key(candidate))) return hit;
  return nullptr;
}

bridge::HttpResponse PageServer::serve(std::string_view url) const {
  bridge::HttpResponse response;
  const EmbeddedPage* page = resolve(url);
  if (!page) {
    response.status = 404;
    return response;
  }
  response.body.resize(page->size);
  // Holds the buffer's capacity going in and the bytes written coming out; fewer bytes than
  // page->size also count as failure.
  std::size_t decoded = response.body.size();
  if (BrotliDecoderDecompress(page->brotli.size(), page->brotli.data(), &decoded,
                              response.body.data()) != BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != page->size) {
    response.status = 500;
    response.body.clear();
    return response;
  }
  response.headers.emplace_back("Content-Type",
                                std::string(content_type_of(page->key, response.body)));
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(bridge::kPageOrigin));
  return response;
}

}  // namespace flipledger
