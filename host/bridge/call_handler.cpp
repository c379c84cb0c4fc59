/*
 * Takes a page's call by either of two routes, a request or a text message, brings it into one
 * Call record and passes it to the same dispatch. Both routes read the callback numbers and the
 * key first, and a wrong key ends the call with no answer. Except when a kept channel message is
 * fetched, dispatch then asks the permission list, finds the service by the part of the name
 * before the first dot, and hands it the arguments with a function for the reply. That function
 * makes a response on the first route and a script run in the page on the second, possibly long
 * after the entry method has returned.
 */
#include "bridge/call_handler.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <limits>
#include <optional>

#include "bridge/call_trace.h"
#include "bridge/origins.h"
#include "bridge/page_scripts.h"
#include "json_nesting.h"
#include "text_encoding.h"
#include "url_path.h"

namespace flipledger::bridge {

namespace {

// Without this header the web view would withhold a cross-origin answer from the page's script,
// error texts included.
void add_cors(HttpResponse& response) {
  response.headers.emplace_back("Access-Control-Allow-Origin", "*");
}

HttpResponse text_response(int status, const std::string& text) {
  HttpResponse response;
  response.status = status;
  response.headers.emplace_back("Content-Type", "text/plain");
  add_cors(response);
  response.body.assign(text.begin(), text.end());
  return response;
}

// The whole text must be the number: "12a", "+12", " 12" and an empty text fail. A value too large
// for Number fails as well, such as 4294967296 for 32 bits, instead of wrapping.
template <class Number>
bool parse_decimal(std::string_view text, Number& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return !text.empty() && ec == std::errc{} && end == text.data() + text.size();
}

// A required callback-number header, or the status-500 text naming it.
Result<std::uint32_t> number_header(const HttpRequest& request, const char* lower,
                                    const char* name) {
  const std::string* value = request.header(lower);
  if (!value) return Error{"missing " + std::string(name) + " header"};
  std::uint32_t number = 0;
  if (!parse_decimal(*value, number))
    return Error{std::string(name) + " header must be an unsigned 32-bit number"};
  return number;
}

// Cuts parameters off: "application/json; charset=utf-8" gives "application/json". Letter case is
// kept, so the comparisons that follow are exact. The result is a view into the caller's string.
std::string_view media_type(std::string_view content_type) {
  content_type = content_type.substr(0, content_type.find(';'));
  while (!content_type.empty() && content_type.back() == ' ') content_type.remove_suffix(1);
  return content_type;
}

Result<Payload> read_body(const HttpRequest& request) {
  const std::string* type = request.header("content-type");
  if (!type) return Error{"missing Content-Type header"};
  const auto media = media_type(*type);
  if (media == "application/octet-stream") return Payload(request.body);
  if (media != "application/json") return Error{"unknown content type `" + *type + "`"};
  const std::string_view text(reinterpret_cast<const char*>(request.body.data()), request.body.size());
  // Depth is measured on the raw text, so a body nested too deeply is refused before a value is
  // built from it.
  if (!json_text_within_nesting(text)) return Error{"the call's body is " + nesting_error_text()};
  // The last argument turns parser exceptions off; bad input, an empty body included, comes back
  // as a discarded value.
  auto json = Json::parse(text, nullptr, false);
  if (json.is_discarded()) return Error{"the call's body is not valid JSON"};
  return Payload(std::move(json));
}

// Bytes sent through the message channel arrive as an array of numbers.
std::optional<Bytes> as_bytes(const Json& payload) {
  // One unfit element, such as 256, -1 or 1.5, makes the whole result std::nullopt, and the caller
  // then keeps the payload as JSON.
  if (!payload.is_array()) return std::nullopt;
  Bytes bytes;
  bytes.reserve(payload.size());
  for (const Json& b : payload) {
    if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
  }
  return bytes;
}

std::optional<std::uint32_t> callback_number(const Json& message, const char* field) {
  auto it = message.find(field);
  if (it == message.end() || !it->is_number_unsigned() ||
      it->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
    return std::nullopt;
  return static_cast<std::uint32_t>(it->get<std::uint64_t>());
}

}  // namespace

// The permissions, services, runtime and page are held by reference and must outlive the handler
// and the replies still under way.
CallHandler::CallHandler(std::string call_key, const PermissionList& permissions,
                         ServiceRegistry& services, HostRuntime& runtime, PageLink& page)
    : call_key_(std::move(call_key)),
      permissions_(permissions),
      services_(services),
      runtime_(runtime),
      page_(page),
      handles_(runtime.resources()) {}

void CallHandler::handle_request(const HttpRequest& request, const std::string& window,
                                 ResponseSink sink) {
  call_trace::stamp(call_trace::Step::read);
  // A preflight is the web view's own question before a request with custom headers and carries no
  // call key, so it is answered before any header is required.
  if (request.method == "OPTIONS") {
    HttpResponse preflight;
    preflight.headers.emplace_back("Access-Control-Allow-Headers", "*");
    add_cors(preflight);
    return sink(std::move(preflight));
  }
  if (request.method != "POST")
    return sink(text_response(405, "method " + request.method +
                                       " is not allowed: calls use POST (and OPTIONS)"));

  Call call;
  auto callback = number_header(request, "bridge-callback", "Bridge-Callback");
  if (!callback) return sink(text_response(500, callback.error().text));
  auto error = number_header(request, "bridge-error", "Bridge-Error");
  if (!error) return sink(text_response(500, error.error().text));
  const std::string* key = request.header("bridge-invoke-key");
  if (!key) return sink(text_response(500, "missing Bridge-Invoke-Key header"));
  const std::string* origin = request.header("origin");
  if (!origin) return sink(text_response(500, "missing Origin header"));
  const std::string_view path = url_path(request.url);
  // The path "/store.load" becomes "store.load". The test for an empty path matters because
  // substr(1) on an empty view throws. Invalid UTF-8 is repaired after decoding, as percent
  // escapes can produce any byte.
  call.operation = to_valid_utf8(percent_decode(path.empty() ? path : path.substr(1)));
  // Nothing reads the body of a call that does not carry the key.
  if (!key_matches(call.operation, *key)) return;
  auto args = read_body(request);
  if (!args) return sink(text_response(500, args.error().text));

  // On this route the answer returns through `sink`; dispatch does not use the callback numbers.
  call.callback = *callback;
  call.error = *error;
  call.key = *key;
  call.origin = *origin;
  call.window = window;
  call.args = std::move(args.value());
  call.headers = request.headers;
  call.headers.erase("bridge-invoke-key");  // the secret stays with the host
  dispatch(std::move(call), [sink = std::move(sink)](Reply reply) {
    HttpResponse response = reply_response(std::move(reply));
    call_trace::stamp(call_trace::Step::replied);
    sink(std::move(response));
  });
}

void CallHandler::handle_message(std::string_view message, const std::string& window,
                                 const std::string& origin) {
  // The parser and the value's release need no stack per level; everything after them may
  // recurse, so the depth is checked before the payload is used.
  Json json = Json::parse(message, nullptr, false);
  // Text that is not JSON parses to a discarded value, which is no object, and so ends here too.
  // Without both numbers there is no callback through which an error could be told.
  const auto callback = json.is_object() ? callback_number(json, "callback") : std::nullopt;
  const auto error = json.is_object() ? callback_number(json, "error") : std::nullopt;
  if (!callback || !error) {
    std::fprintf(stderr, "flipledger: dropped a bridge message without callback numbers\n");
    return;
  }
  const auto fail = [&](const std::string& text) {
    page_.run_script(run_callback_script(*error, Json(text)));
  };
  const auto cmd = json.find("cmd");
  if (cmd == json.end() || !cmd->is_string()) return fail("missing field `cmd`");
  const auto key = json.find("invokeKey");
  if (key == json.end() || !key->is_string()) return fail("missing field `invokeKey`");
  // The key comes before the depth check, so a message with a wrong key gets no answer even if it
  // is also nested too deeply.
  if (!key_matches(cmd->get_ref<const std::string&>(), key->get_ref<const std::string&>())) return;
  if (!json_text_within_nesting(message)) return fail("the call's message is " + nesting_error_text());

  Call call;
  call.operation = std::move(cmd->get_ref<std::string&>());
  call.callback = *callback;
  call.error = *error;
  call.key = std::move(key->get_ref<std::string&>());
  call.origin = origin;
  call.window = window;
  if (auto options = json.find("options"); options != json.end() && options->is_object()) {
    if (auto headers = options->find("headers"); headers != options->end() && headers->is_object())
      for (auto& [name, value] : headers->items()) {
        // Names are put in lower case because later lookups, such as the one for "content-type",
        // are exact. A value that is not a string is kept as its JSON text, so the number 7
        // becomes "7".
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        call.headers[lower] = value.is_string() ? std::move(value.get_ref<std::string&>()) : value.dump();
      }
  }
  const auto payload = json.find("payload");
  // A call without a payload counts as one with an empty set of arguments.
  Json args = payload == json.end() ? Json::object() : std::move(*payload);
  auto type = call.headers.find("content-type");
  std::optional<Bytes> bytes;
  // Only the declared type turns an array of numbers into bytes; otherwise [1, 2] stays a JSON
  // array. as_bytes leaves `args` untouched, so it can still be used when the conversion fails.
  if (type != call.headers.end() && media_type(type->second) == "application/octet-stream")
    bytes = as_bytes(args);
  call.args = bytes ? Payload(std::move(*bytes)) : Payload(std::move(args));

  // The numbers are copied because the reply may come after this method has returned. One reply
  // runs one callback, chosen by `ok`, and ready-made JSON text is taken in preference to the
  // body.
  dispatch(std::move(call), [&page = page_, ok_id = *callback, error_id = *error](Reply reply) {
    const std::uint32_t id = reply.ok ? ok_id : error_id;
    page.run_script(reply.json_text ? run_callback_script_text(id, *reply.json_text)
                                    : run_callback_script(id, payload_as_json(reply.body)));
  });
}

bool CallHandler::key_matches(const std::string& operation, const std::string& key) const {
  if (key == call_key_) return true;
  // The expected key is the page's secret and the received one may be a near miss of it:
  // neither is written anywhere.
  std::fprintf(stderr, "flipledger: dropped a call to `%s`: wrong call key\n", operation.c_str());
  return false;
}

void CallHandler::dispatch(Call call, std::function<void(Reply)> done) {
  // Both entry methods have tested the key already; this test covers callers that use dispatch
  // directly.
  if (!key_matches(call.operation, call.key)) return;
  const bool from_page = call.origin == kPageOrigin;
  // Channel messages are fetched here, without a service or an entry in the permission list; the
  // page's origin is the condition instead.
  if (call.operation == kChannelFetchOperation) {
    if (!from_page) return done(Reply::error(not_allowed_text(call.operation)));
    return done(fetch_channel_message(call));
  }
  if (!permissions_.allows(call.operation, call.window, from_page))
    return done(Reply::error(not_allowed_text(call.operation)));

  // Only the first dot splits: "store.load" gives "store" and "load", while "a.b.c" gives "a" and
  // "b.c". A name without a dot is all facility and leaves the operation empty.
  const auto dot = call.operation.find('.');
  const std::string facility = call.operation.substr(0, dot);
  // The name "handle" is reserved: a registered service of that name would not be reached.
  Service* service = facility == "handle" ? &handles_ : services_.find(facility);
  if (!service) return done(Reply::error("plugin " + facility + " not found"));

  Invocation invocation{
      .command = call.operation,
      .operation = dot == std::string::npos ? std::string() : call.operation.substr(dot + 1),
      .args = std::move(call.args),
      .headers = std::move(call.headers),
      .window = std::move(call.window),
  };
  // Copied because the invocation is moved away before the name may be needed for the error.
  const std::string command = invocation.command;
  call_trace::stamp(call_trace::Step::checked);
  // A service returns false for an operation it does not know, and must not have called `done` in
  // that case, or the call would be answered twice. `done` is passed without a move so that it can
  // still be used here.
  if (!service->handle(std::move(invocation), done))
    done(Reply::error("Command " + command + " not found"));
}

// The kept message is itself a Reply and goes out unchanged. Its id may use 64 bits, unlike the
// 32-bit callback numbers.
Reply CallHandler::fetch_channel_message(const Call& call) {
  auto header = call.headers.find(std::string(kChannelIdHeader));
  if (header == call.headers.end()) return Reply::error("missing Bridge-Channel-Id header");
  std::uint64_t id = 0;
  if (!parse_decimal(header->second, id))
    return Reply::error("Bridge-Channel-Id header must be an unsigned number");
  auto message = runtime_.kept_messages().take(id);
  if (!message) return Reply::error("no channel message is kept under " + header->second);
  return std::move(*message);
}

HttpResponse reply_response(Reply reply) {
  HttpResponse response;
  response.headers.reserve(4);
  if (auto* bytes = std::get_if<Bytes>(&reply.body)) {
    response.headers.emplace_back("Content-Type", "application/octet-stream");
    response.body = std::move(*bytes);
  } else {
    response.headers.emplace_back("Content-Type", "application/json");
    // Ready-made text saves writing the JSON again. When dumping, invalid UTF-8 is replaced, since
    // the default handler would throw and leave the call without this response.
    const std::string text =
        reply.json_text ? std::move(*reply.json_text)
                        : std::get<Json>(reply.body).dump(-1, ' ', false, Json::error_handler_t::replace);
    response.body.assign(text.begin(), text.end());
  }
  response.headers.emplace_back("Bridge-Response", reply.ok ? "ok" : "error");
  add_cors(response);
  // A cross-origin script can read only a few standard headers unless others are exposed; without
  // this line the page could not tell "ok" from "error".
  response.headers.emplace_back("Access-Control-Expose-Headers", "Bridge-Response");
  return response;
}

}  // namespace flipledger::bridge
