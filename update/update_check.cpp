/*
 * Asks the configured endpoints in order for a release manifest and decides whether it offers an
 * update. check_for_update validates the caller's headers and proxy, builds one set of HTTP
 * options for all requests, then fills in each endpoint's placeholders and passes the resulting
 * URL to ask_endpoint. A manifest or a "no update" answer ends the loop, while a skipped endpoint
 * leaves at most an error behind and lets the next one try. The manifest is then matched to a
 * platform entry before its version is compared with the running one.
 */
#include "update_check.h"

#include <cstdio>
#include <utility>

#include "json_nesting.h"
#include "url.h"

namespace flipledger::update {

namespace {

using bridge::Json;

std::string percent_encode_version(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    // A version's build part can hold '+', which many servers read as a space in a query, so
    // "1.2.0+5" becomes "1.2.0%2B5". Bytes from 0x80 up pass unchanged here, and parse_url refuses
    // them later.
    if (c < 0x20 || c == 0x7f || c == '+') {
      // Room for '%', two hex digits and the terminating NUL.
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The search resumes behind the inserted text, so a value that contains its own placeholder is not
// expanded again and the loop ends. `from` must not be empty, as an empty string is found at every
// position.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// nlohmann's messages start with "[json.exception.parse_error.101] "; the page gets the rest.
std::string decoding_error_text(const nlohmann::json::exception& e) {
  std::string message = e.what();
  if (const auto end = message.find("] "); message.starts_with("[json.exception.") && end != std::string::npos)
    message.erase(0, end + 2);
  return "error decoding response body: " + message;
}

Error too_deep_error() {
  return Error{"the manifest is " + nesting_error_text()};
}

// One endpoint's answer: a manifest, "no update", or nothing usable.
struct EndpointAnswer {
  enum class Kind { manifest, no_update, skipped } kind = Kind::skipped;
  std::optional<UpdateManifest> manifest;
  std::optional<Error> error;  // remembered across endpoints
};

Result<EndpointAnswer> ask_endpoint(const std::string& url, const HttpOptions& http) {
  std::string body;
  bool success_status = false;
  auto head = http_get(
      url, http,
      [&success_status](const HttpResponseHead& h) {
        success_status = h.status >= 200 && h.status <= 299;
        return success_status;  // other answers are skipped unread
      },
      [&body](std::string_view piece) { body.append(piece); });
  // A request that failed does not end the check: its error is kept in case no later endpoint
  // answers.
  if (!head) return EndpointAnswer{EndpointAnswer::Kind::skipped, std::nullopt, head.error()};
  // Must come before parsing: 204 is also a success status, and its empty body would fail to parse
  // and end the whole check.
  if (head->status == 204) return EndpointAnswer{EndpointAnswer::Kind::no_update, {}, {}};
  // Carries no error, so an earlier endpoint's error stays the remembered one.
  if (!success_status) return EndpointAnswer{};
  // Refused before it is parsed: a deep value would overflow the stack wherever it is copied.
  if (!json_text_within_nesting(body))
    return EndpointAnswer{EndpointAnswer::Kind::skipped, std::nullopt, too_deep_error()};
  nlohmann::ordered_json json;
  try {
    json = nlohmann::ordered_json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return Error{decoding_error_text(e)};  // ends the check at once
  }
  auto manifest = UpdateManifest::from_json(std::move(json));
  // Well-formed JSON that is not a valid manifest only skips this endpoint, unlike text that does
  // not parse.
  if (!manifest) return EndpointAnswer{EndpointAnswer::Kind::skipped, std::nullopt, manifest.error()};
  return EndpointAnswer{EndpointAnswer::Kind::manifest, std::move(*manifest), {}};
}

}  // namespace

HttpOptions updater_request_options(const UpdaterConfig& config, HttpHeaders headers,
                                    std::optional<std::chrono::milliseconds> timeout,
                                    std::optional<std::string> proxy) {
  HttpOptions options;
  options.headers = std::move(headers);
  options.timeout = timeout;
  options.proxy = std::move(proxy);
  options.accept_invalid_certs = config.dangerous_accept_invalid_certs;
  options.accept_invalid_hostnames = config.dangerous_accept_invalid_hostnames;
  return options;
}

std::string fill_endpoint_placeholders(const std::string& endpoint, const SemVer& running,
                                       const std::string& os, const PlatformIdentity& identity) {
  // The table below holds references, so the computed values need named strings that live as long
  // as it does.
  const std::string version = percent_encode_version(running.to_string());
  const std::string kind(installer_kind_name(identity.kind));
  // A parsed URL keeps braces percent-encoded in its path and as they are in its query.
  const std::pair<const char*, const std::string&> replacements[] = {
      {"%7B%7Bcurrent_version%7D%7D", version}, {"%7B%7Btarget%7D%7D", os},
      {"%7B%7Barch%7D%7D", identity.arch},      {"%7B%7Bbundle_type%7D%7D", kind},
      {"{{current_version}}", version},         {"{{target}}", os},
      {"{{arch}}", identity.arch},              {"{{bundle_type}}", kind},
  };
  std::string url = endpoint;
  for (const auto& [placeholder, value] : replacements) replace_all(url, placeholder, value);
  return url;
}

Result<std::optional<UpdateFound>> check_for_update(const UpdaterConfig& config,
                                                    const PlatformIdentity& identity,
                                                    const SemVer& running,
                                                    const CheckOptions& options) {
  if (config.endpoints.empty()) return Error{"Updater does not have any endpoints set."};
  const std::string os = options.target.value_or(identity.os);

  if (auto valid = validate_headers(options.headers); !valid) return valid.error();
  HttpHeaders headers = options.headers;
  // An Accept header given by the caller wins over this default.
  if (!find_header(headers, "Accept")) headers.emplace_back("Accept", "application/json");
  if (options.proxy) {
    // Parsed only to report a malformed proxy before any request; the client gets the text as it
    // was given.
    if (auto proxy = parse_url(*options.proxy); !proxy) return proxy.error();
  }
  HttpOptions http =
      updater_request_options(config, std::move(headers), options.timeout, options.proxy);
  // updater_request_options leaves these two unset, so they are added here for the check's
  // requests.
  http.abandoned = options.abandoned;
  http.body_limit = kMaxManifestBytes;

  std::optional<UpdateManifest> manifest;
  std::optional<Error> remembered;
  for (const std::string& endpoint : config.endpoints) {
    // Parsed again although the configuration already did so, because a filled-in value can bring
    // in bytes a URL may not hold. A failure here ends the check instead of moving on.
    auto url = parse_url(fill_endpoint_placeholders(endpoint, running, os, identity));
    if (!url) return url.error();
    auto answer = ask_endpoint(url->text, http);
    if (!answer) return answer.error();
    // Settles the check even when an earlier endpoint failed; later endpoints are not asked.
    if (answer->kind == EndpointAnswer::Kind::no_update) return std::optional<UpdateFound>{};
    // The latest error replaces earlier ones: if the first endpoint is unreachable and the second
    // sends an invalid manifest, the second's error is reported.
    if (answer->error) remembered = std::move(answer->error);
    if (answer->kind == EndpointAnswer::Kind::manifest) {
      manifest = std::move(answer->manifest);
      break;
    }
  }
  if (!manifest) {
    if (remembered) return *remembered;
    return Error{"Could not fetch a valid release JSON from the remote"};
  }

  // Chosen before the versions are compared, so a failed choice is reported as an error even when
  // the manifest's version is no update.
  auto entry = choose_platform_entry(*manifest, platform_keys(identity, options.target),
                                     options.target.has_value());
  if (!entry) return entry.error();
  if (!is_update(running, manifest->version, options.allow_downgrades))
    return std::optional<UpdateFound>{};
  return std::optional<UpdateFound>(UpdateFound{std::move(*manifest), std::move(*entry)});
}

}  // namespace flipledger::update
