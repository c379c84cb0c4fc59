/*
 * Fetches an installer into memory and turns the HTTP client's callbacks into progress events. The
 * response callback judges the status and notes either the refusal or the announced length; the
 * piece callback then appends bytes and sends events. Once http_get returns, what was noted
 * decides between an error and the body. Both callbacks hold locals by reference, so the code
 * relies on neither being called after that return.
 */
#include "installer_download.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace flipledger::update {
namespace {

// Reserving the announced size up front keeps the peak near the installer's size; a larger
// announcement is not trusted with an allocation before its bytes arrive.
constexpr std::uint64_t kMostReservedUpFront = std::uint64_t{1} << 30;

}  // namespace

std::string_view status_reason(long status) {
  static const std::map<long, std::string_view> reasons = {
      {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non-Authoritative Information"},
      {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
      {208, "Already Reported"}, {226, "IM Used"},
      {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
      {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
      {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"},
      {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
      {413, "Content Too Large"}, {414, "URI Too Long"}, {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"}, {417, "Expectation Failed"},
      {421, "Misdirected Request"}, {422, "Unprocessable Content"}, {423, "Locked"},
      {424, "Failed Dependency"}, {425, "Too Early"}, {426, "Upgrade Required"},
      {428, "Precondition Required"}, {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
      {510, "Not Extended"}, {511, "Network Authentication Required"},
  };
  const auto it = reasons.find(status);
  return it == reasons.end() ? "<unknown status code>" : it->second;
}

std::optional<std::uint64_t> content_length(const HttpHeaders& headers) {
  const std::string* value = find_header(headers, "Content-Length");
  if (!value || value->empty()) return std::nullopt;
  // One space or control byte rejects the whole value. Bytes from 0x80 up fail whether char is
  // signed (they are negative) or unsigned (they are above 0x7f).
  if (!std::all_of(value->begin(), value->end(), [](char c) { return c > ' ' && c < 0x7f; }))
    return std::nullopt;
  std::uint64_t length = 0;
  const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), length);
  // from_chars stops at the first byte that is not a digit, so the end is checked as well: "12,12"
  // would otherwise read as 12. A number too large for 64 bits is reported through ec.
  if (ec != std::errc() || end != value->data() + value->size()) return std::nullopt;
  return length;
}

Result<std::vector<std::uint8_t>> download_installer(const std::string& url, HttpOptions options,
                                                     const ProgressEvent& on_event) {
  // The lookup ignores case, so a caller's "accept" is kept and no second one is added.
  if (!find_header(options.headers, "Accept"))
    options.headers.emplace_back("Accept", "application/octet-stream");

  std::vector<std::uint8_t> body;
  std::optional<std::uint64_t> length;
  std::optional<long> refused_status;
  bool started = false;
  auto head = http_get(
      url, options,
      [&](const HttpResponseHead& response) {
        if (response.status < 200 || response.status > 299) {
          refused_status = response.status;
          return false;
        }
        length = content_length(response.headers);
        // A missing or too small length only makes the vector grow as pieces arrive; an announced
        // 5 GiB reserves 1 GiB.
        if (length) body.reserve(static_cast<std::size_t>(std::min(*length, kMostReservedUpFront)));
        return true;
      },
      [&](std::string_view piece) {
        // Started waits for the first piece, so a refused status sends no event, and a body
        // without pieces gives Finished alone.
        if (!started) {
          started = true;
          on_event({{"event", "Started"},
                    {"data", {{"contentLength", length ? nlohmann::ordered_json(*length) : nullptr}}}});
        }
        body.insert(body.end(), piece.begin(), piece.end());
        // The size is that of this piece, not a running total: pieces of 1000 and 500 bytes report
        // 1000 and 500, and the receiver has to add them up.
        on_event({{"event", "Progress"}, {"data", {{"chunkLength", piece.size()}}}});
      });
  if (!head) return head.error();
  // A refusal has to be looked for even when `head` holds a value; without this test a stopped
  // transfer would be returned as an empty installer.
  if (refused_status)
    return Error{"`Download request failed with status: " + std::to_string(*refused_status) + " " +
                 std::string(status_reason(*refused_status)) + "`"};
  on_event({{"event", "Finished"}});
  return body;
}

}  // namespace flipledger::update
