#pragma once
// Reading the fields of a JSON object with the reader's texts: "missing field `KEY`" and
// "invalid type: …, expected …".

#include <optional>
#include <string>

#include "bridge/args.h"
#include "bridge/payload.h"
#include "result.h"

namespace flipledger::update {

inline Result<void> expect_object(const bridge::Json& value) {
  if (!value.is_object()) return bridge::type_error(value, "a map");
  return {};
}

// Absent or null gives std::nullopt.
template <class T>
Result<std::optional<T>> optional_field(const bridge::Json& object, const std::string& key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<T>{};
  auto value = bridge::ArgReader<T>::read(*it);
  if (!value) return value.error();
  return std::optional<T>(std::move(*value));
}

template <class T>
Result<T> required_field(const bridge::Json& object, const std::string& key) {
  if (!object.contains(key)) return Error{"missing field `" + key + "`"};
  return bridge::ArgReader<T>::read(object.at(key));
}

}  // namespace flipledger::update
