// The call request record as the web view hands it over. The input is written like an HTTP
// request: "METHOD ADDRESS", header lines "Name: value", an empty line, then the body.
// Header names are lower-cased as the platform layer does. Every request with the right key
// is answered exactly once, before the handler returns (the service answers at once).

#include <cctype>
#include <cstdint>
#include <optional>

#include "bridge_harness.h"
#include "fuzz_check.h"

using flipledger::fuzz::check;
using namespace flipledger::bridge;

namespace {

std::string_view take_line(std::string_view& text) {
  const std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

HttpRequest read_request(std::string_view text) {
  HttpRequest request;
  const std::string_view first = take_line(text);
  const std::size_t space = first.find(' ');
  request.method = first.substr(0, space);
  if (space != std::string_view::npos) request.url = first.substr(space + 1);
  while (!text.empty()) {
    const std::string_view line = take_line(text);
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    std::string name(line.substr(0, colon));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    request.headers[name] = value;
  }
  request.body.assign(text.begin(), text.end());
  return request;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static flipledger::fuzz::BridgeHarness harness;
  const HttpRequest request = read_request(flipledger::fuzz::as_text(data, size));
  int answers = 0;
  std::optional<HttpResponse> answer;
  harness.handler->handle_request(request, "main", [&](HttpResponse response) {
    ++answers;
    answer = std::move(response);
  });
  check(answers <= 1, "a request is answered at most once");
  const std::string* key = request.header("bridge-invoke-key");
  if (request.method == "OPTIONS" || !key || *key == flipledger::fuzz::kCallKey)
    check(answers == 1, "every request with the right key, or none, is answered at once");
  if (answer && answer->header("Bridge-Response")) {
    const std::string body(answer->body.begin(), answer->body.end());
    const std::string* type = answer->header("Content-Type");
    check(type != nullptr, "a reply names its content type");
    if (*type == "application/json")
      check(!Json::parse(body, nullptr, false).is_discarded(), "a JSON answer is JSON");
  }
  return 0;
}
