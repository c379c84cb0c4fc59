#pragma once
// The scripts by which the host reaches the page's internal object `window.__FLIPLEDGER__`.

#include <cstdint>
#include <string>

#include "bridge/payload.h"

namespace flipledger::bridge {

// A JSON value as a JavaScript expression: invalid UTF-8 becomes U+FFFD and the line
// separators U+2028 and U+2029 are escaped, so the text is valid in any script.
std::string js_value(const Json& value);
// The same for JSON text made elsewhere (already valid UTF-8).
std::string js_literal(std::string json_text);

// The value the page receives for a payload: JSON as it is, bytes as an array of numbers.
Json payload_as_json(const Payload& payload);

// window.__FLIPLEDGER__.runCallback(ID, DATA)
std::string run_callback_script(std::uint32_t callback, const Json& data);
std::string run_callback_script_text(std::uint32_t callback, std::string json_text);

// window.__FLIPLEDGER__.emitEvent(NAME, PAYLOAD)
std::string emit_event_script(const std::string& event, const Json& payload);

}  // namespace flipledger::bridge
