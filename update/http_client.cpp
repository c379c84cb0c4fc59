/*
 * Checks request headers, then hands a GET to the platform's HTTP client under the updater's own
 * user agent. Both request functions go through http_get, so a bad header ends the call before
 * anything is fetched. http_get passes the body on piece by piece, while http_get_all gathers it
 * into one string and returns it with the status and headers.
 */
#include "http_client.h"

#include "build_settings.h"

namespace flipledger::update {

namespace {

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  return true;
}

bool is_token_char(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// CR, LF and NUL fail, so a value cannot begin a new header line; bytes from 0x80 up pass, so
// UTF-8 text is accepted.
bool is_value_byte(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7f); }

}  // namespace

const std::string* find_header(const HttpHeaders& headers, std::string_view name) {
  // The pointer leads into `headers`, so it lasts only while that list is left unchanged.
  for (const auto& [n, v] : headers)
    if (iequals(n, name)) return &v;
  return nullptr;
}

Result<void> validate_headers(const HttpHeaders& headers) {
  for (const auto& [name, value] : headers) {
    if (name.empty()) return Error{"invalid HTTP header name"};
    for (unsigned char c : name)
      if (!is_token_char(c)) return Error{"invalid HTTP header name"};
    for (unsigned char c : value)
      if (!is_value_byte(c)) return Error{"failed to parse header value"};
  }
  return {};
}

const std::string& updater_user_agent() {
  static const std::string agent = std::string("flipledger-updater/") + build::version();
  return agent;
}

Result<HttpResponseHead> http_get(const std::string& url, const HttpOptions& options,
                                  const OnResponseStart& on_start, const OnBodyPiece& on_piece) {
  if (auto valid = validate_headers(options.headers); !valid) return valid.error();
  return platform::http_fetch(url, updater_user_agent(), options, on_start, on_piece);
}

Result<HttpResponse> http_get_all(const std::string& url, const HttpOptions& options) {
  std::string body;
  // The start callback returns true for every status, so a 404 comes back as a result with its
  // body and the caller has to look at `status`.
  auto head = http_get(
      url, options, [](const HttpResponseHead&) { return true; },
      [&body](std::string_view piece) { body.append(piece); });
  if (!head) return head.error();
  return HttpResponse{head->status, std::move(head->headers), std::move(body)};
}

}  // namespace flipledger::update
