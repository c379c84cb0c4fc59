#pragma once
// What travels over the bridge in either direction: one JSON value or raw bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace flipledger::bridge {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;
using Payload = std::variant<Json, Bytes>;

// A service's answer to one call: a result or an error value (normally a text).
struct Reply {
  bool ok = true;
  Payload body = Json(nullptr);
  // The body as JSON text, when the order of its members matters to the page (Json sorts them).
  std::optional<std::string> json_text;

  static Reply value(Json v = nullptr) { return {true, std::move(v), std::nullopt}; }
  static Reply ordered(const nlohmann::ordered_json& v) {
    std::string text = v.dump(-1, ' ', false, Json::error_handler_t::replace);
    return {true, Json::parse(text), std::move(text)};
  }
  static Reply bytes(Bytes b) { return {true, std::move(b), std::nullopt}; }
  static Reply error(std::string text) { return {false, Json(std::move(text)), std::nullopt}; }
  static Reply error_value(Json v) { return {false, std::move(v), std::nullopt}; }
};

}  // namespace flipledger::bridge
