#include "url.h"

#include <curl/curl.h>

#include <memory>

namespace flipledger::update {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct TextDeleter {
  void operator()(char* s) const { curl_free(s); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using CurlText = std::unique_ptr<char, TextDeleter>;

Result<std::string> url_part(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  const CURLUcode code = curl_url_get(url, part, &raw, 0);
  CurlText text(raw);
  if (code != CURLUE_OK) return Error{curl_url_strerror(code)};
  return std::string(text.get());
}

}  // namespace

Result<ParsedUrl> parse_url(const std::string& text) {
  UrlHandle url(curl_url());
  if (!url) return Error{curl_url_strerror(CURLUE_OUT_OF_MEMORY)};
  if (const CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0); code != CURLUE_OK)
    return Error{curl_url_strerror(code)};
  auto normalised = url_part(url.get(), CURLUPART_URL);
  if (!normalised) return normalised.error();
  auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  if (!scheme) return scheme.error();
  return ParsedUrl{std::move(*normalised), std::move(*scheme)};
}

}  // namespace flipledger::update
