/*
 * Turns the arguments of a call into C++ values, or into an error text that names the command and
 * the key. The templates at the end find the key in the call's JSON object and pass its value to
 * the reader for the wanted type. A reader knows neither command nor key: it returns a bare
 * description, and the caller wraps that once into the full text. Calls whose payload is raw bytes
 * have no keys, so each lookup refuses them first.
 */
#pragma once
// Reading a call's arguments with the bridge's exact error texts:
//   invalid args `KEY` for command `COMMAND`: DESCRIPTION

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "bridge/invocation.h"
#include "result.h"

namespace flipledger::bridge {

inline std::string invalid_args_text(const std::string& command, const std::string& key,
                                     const std::string& description) {
  return "invalid args `" + key + "` for command `" + command + "`: " + description;
}

// What a JSON value is, for "invalid type: …, expected …" descriptions.
inline std::string describe_json(const Json& v) {
  // Numbers and booleans appear in backticks, while a string keeps the quotes and escapes of its
  // JSON form. Arrays and objects are named by kind alone, so their contents do not reach the
  // text.
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean `" + v.dump() + "`";
    case Json::value_t::number_unsigned:
    case Json::value_t::number_integer: return "integer `" + v.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case Json::value_t::string: return "string " + v.dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "unknown value";
  }
}

// With the integer 5 where a string is wanted, the text is: invalid type: integer `5`, expected a
// string.
inline Error type_error(const Json& v, const char* expected) {
  return Error{"invalid type: " + describe_json(v) + ", expected " + expected};
}

// ArgReader<T>::read turns a JSON value into T, or an Error holding the description.
template <class T>
struct ArgReader;

// Accepts whatever is there, null included, so a caller asking for Json must check the shape
// itself.
template <>
struct ArgReader<Json> {
  static Result<Json> read(const Json& v) { return v; }
};

template <>
struct ArgReader<std::string> {
  static Result<std::string> read(const Json& v) {
    if (!v.is_string()) return type_error(v, "a string");
    return v.get<std::string>();
  }
};

template <>
struct ArgReader<bool> {
  static Result<bool> read(const Json& v) {
    if (!v.is_boolean()) return type_error(v, "a boolean");
    return v.get<bool>();
  }
};

template <>
struct ArgReader<double> {
  static Result<double> read(const Json& v) {
    // Integers pass too: 3 is read as 3.0, and an integer beyond 2^53 may be rounded.
    if (!v.is_number()) return type_error(v, "f64");
    return v.get<double>();
  }
};

// Shared by the unsigned widths. A float such as 3.0 is an invalid type even when whole, while an
// integer out of range is an invalid value: for u32, both -1 and 4294967296 end there.
template <class Unsigned, const char* Name>
struct UnsignedReader {
  static Result<Unsigned> read(const Json& v) {
    if (!v.is_number_integer()) return type_error(v, Name);  // true for signed and unsigned
    // JSON built in C++ may hold a non-negative number as a signed integer.
    const bool fits = v.is_number_unsigned()
                          ? v.get<std::uint64_t>() <= std::numeric_limits<Unsigned>::max()
                          : v.get<std::int64_t>() >= 0 &&
                                static_cast<std::uint64_t>(v.get<std::int64_t>()) <=
                                    std::numeric_limits<Unsigned>::max();
    if (!fits) return Error{"invalid value: " + describe_json(v) + ", expected " + Name};
    return static_cast<Unsigned>(v.is_number_unsigned() ? v.get<std::uint64_t>()
                                                        : static_cast<std::uint64_t>(v.get<std::int64_t>()));
  }
};
// A string literal cannot be a template argument, so the type names are arrays with linkage.
inline constexpr char kU32[] = "u32";
inline constexpr char kU64[] = "u64";
template <>
struct ArgReader<std::uint32_t> : UnsignedReader<std::uint32_t, kU32> {};
template <>
struct ArgReader<std::uint64_t> : UnsignedReader<std::uint64_t, kU64> {};

template <class T>
struct ArgReader<std::vector<T>> {
  static Result<std::vector<T>> read(const Json& v) {
    if (!v.is_array()) return type_error(v, "a sequence");
    std::vector<T> out;
    // The first element that fails ends the read, and its description does not say at which index
    // it stood. An empty array gives an empty vector.
    for (const Json& e : v) {
      auto r = ArgReader<T>::read(e);
      if (!r) return r.error();
      out.push_back(std::move(r.value()));
    }
    return out;
  }
};

namespace detail {
// The pointer leads into `args` and holds only while that value is unchanged. Arguments that are
// not an object count as lacking the key.
inline const Json* find_key(const Json& args, const std::string& key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}
inline Error bytes_payload_error(const Invocation& call, const std::string& key) {
  return Error{invalid_args_text(call.command, key,
                                 "command " + call.command + " expected a value for key " + key +
                                     " but the IPC call used a bytes payload")};
}
}  // namespace detail

// A required argument.
template <class T>
Result<T> arg(const Invocation& call, const std::string& key) {
  if (!std::holds_alternative<Json>(call.args)) return detail::bytes_payload_error(call, key);
  const Json* v = detail::find_key(std::get<Json>(call.args), key);
  // Only an absent key is missing. A key holding null goes on to the reader, which for a string
  // answers: invalid type: null, expected a string.
  if (!v)
    return Error{invalid_args_text(call.command, key,
                                   "command " + call.command + " missing required key " + key)};
  auto r = ArgReader<T>::read(*v);
  if (!r) return Error{invalid_args_text(call.command, key, r.error().text)};
  return std::move(r.value());
}

// A required JSON argument, moved out of the call rather than copied: it may be large.
inline Result<Json> take_arg(Invocation& call, const std::string& key) {
  if (!std::holds_alternative<Json>(call.args)) return detail::bytes_payload_error(call, key);
  Json& args = std::get<Json>(call.args);
  // The key is tested first because operator[] on an object would insert a null for a missing one.
  // After the move the key stays in the call without its value, so take each argument once.
  if (!args.is_object() || !args.contains(key))
    return Error{invalid_args_text(call.command, key,
                                   "command " + call.command + " missing required key " + key)};
  return std::move(args[key]);
}

// An optional argument: absent or null gives std::nullopt.
template <class T>
Result<std::optional<T>> optional_arg(const Invocation& call, const std::string& key) {
  if (!std::holds_alternative<Json>(call.args)) return detail::bytes_payload_error(call, key);
  const Json* v = detail::find_key(std::get<Json>(call.args), key);
  if (!v || v->is_null()) return std::optional<T>{};
  auto r = ArgReader<T>::read(*v);
  // A present value of the wrong type is an error and does not fall back to std::nullopt.
  if (!r) return Error{invalid_args_text(call.command, key, r.error().text)};
  return std::optional<T>(std::move(r.value()));
}

}  // namespace flipledger::bridge
