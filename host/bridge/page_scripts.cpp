/*
 * Builds the script text that calls into the page. Values are dumped as JSON and pass through
 * js_literal, which makes that text fit to stand as an expression inside a script.
 */
#include "bridge/page_scripts.h"

namespace flipledger::bridge {

std::string js_value(const Json& value) {
  return js_literal(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string js_literal(std::string text) {
  // U+2028 and U+2029 (E2 80 A8 / E2 80 A9) end a line in older script parsers.
  for (std::size_t at = text.find("\xE2\x80"); at != std::string::npos;
       at = text.find("\xE2\x80", at + 1)) {
    // The size check covers text ending in the two-byte prefix. In JSON these characters occur
    // only inside strings, where the six-character escape reads back as the same character.
    if (at + 2 < text.size() && (text[at + 2] == '\xA8' || text[at + 2] == '\xA9')) {
      const char* escape = text[at + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      text.replace(at, 3, escape);
    }
  }
  return text;
}

Json payload_as_json(const Payload& payload) {
  if (const auto* json = std::get_if<Json>(&payload)) return *json;
  const auto& bytes = std::get<Bytes>(payload);
  Json array = Json::array();
  for (auto b : bytes) array.push_back(b);
  return array;
}

std::string run_callback_script(std::uint32_t callback, const Json& data) {
  return run_callback_script_text(callback, data.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string run_callback_script_text(std::uint32_t callback, std::string json_text) {
  return "window.__FLIPLEDGER__.runCallback(" + std::to_string(callback) + ", " +
         js_literal(std::move(json_text)) + ")";
}

// The event name goes through js_value too, which quotes it and escapes any quotes within.
std::string emit_event_script(const std::string& event, const Json& payload) {
  return "window.__FLIPLEDGER__.emitEvent(" + js_value(event) + ", " + js_value(payload) + ")";
}

}  // namespace flipledger::bridge
