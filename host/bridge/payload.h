#pragma once
// What travels over the bridge in either direction: one JSON value or raw bytes.

#include <cstdint>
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

  static Reply value(Json v = nullptr) { return {true, std::move(v)}; }
  static Reply bytes(Bytes b) { return {true, std::move(b)}; }
  static Reply error(std::string text) { return {false, Json(std::move(text))}; }
  static Reply error_value(Json v) { return {false, std::move(v)}; }
};

}  // namespace flipledger::bridge
