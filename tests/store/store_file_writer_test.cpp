/*
 * Pins down the exact text written for a JSON value. A table pairs values with their expected
 * bytes, covering indentation, key order, escapes and the forms of numbers, and a short test does
 * the same for a whole file. The last test feeds thousands of generated doubles to append_double
 * and checks that each one reads back bit for bit and that its text has neither more nor fewer
 * digits than it needs.
 */
#include "store_file_writer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include <gtest/gtest.h>

namespace flipledger::store {
namespace {

using bridge::Json;

// append_layout adds to the end of the string it is given, so each value starts from an empty one.
std::string layout(const Json& value) {
  std::string out;
  append_layout(out, value);
  return out;
}

// Values are parsed from text where the kind of number as sent matters; NaN and the infinities
// have no JSON text and can only be built in code.
struct LayoutCase {
  const char* what;
  Json value;
  std::string bytes;
};

TEST(StoreFileWriter, LayoutRules) {
  const LayoutCase cases[] = {
      {"empty object", Json::object(), "{}"},
      {"empty array", Json::array(), "[]"},
      {"empty containers inside", Json::parse(R"({"a": [], "b": {}})"),
       "{\n  \"a\": [],\n  \"b\": {}\n}"},
      {"the page's state after one add and one delete",
       Json::parse(R"({"inventory-data": {"nextNumber": 2, "items": []}})"),
       "{\n  \"inventory-data\": {\n    \"items\": [],\n    \"nextNumber\": 2\n  }\n}"},
      {"members sorted by their keys' bytes",
       Json::parse(R"({"status": "sold", "soldPrice": 1, "soldDate": "2026-12-14",
                       "shipCost": 2, "shipCharged": 3, "id": "i1"})"),
       "{\n  \"id\": \"i1\",\n  \"shipCharged\": 3,\n  \"shipCost\": 2,\n"
       "  \"soldDate\": \"2026-12-14\",\n  \"soldPrice\": 1,\n  \"status\": \"sold\"\n}"},
      {"non-ASCII keys after ASCII ones, by their UTF-8 bytes",
       Json::parse(R"({"é": 1, "z": 2, "Z": 3, "ä": 4, "a": 5})"),
       "{\n  \"Z\": 3,\n  \"a\": 5,\n  \"z\": 2,\n  \"ä\": 4,\n  \"é\": 1\n}"},
      {"nesting indents two spaces a level",
       Json::parse(R"({"items": [{"b": [1, [true, false, null]], "a": "x"}]})"),
       "{\n  \"items\": [\n    {\n      \"a\": \"x\",\n      \"b\": [\n        1,\n"
       "        [\n          true,\n          false,\n          null\n        ]\n      ]\n"
       "    }\n  ]\n}"},
      {"escapes", Json("q\"b\\s/t\te\u2014\u00e9\x1f\x01\x7f\b\f\n\r"),
       "\"q\\\"b\\\\s/t\\te\u2014\u00e9\\u001f\\u0001\x7f\\b\\f\\n\\r\""},
      {"a NUL inside a string", Json(std::string("a\0b", 3)), "\"a\\u0000b\""},
      {"escaped key", Json::object({{"a\"\n", 1}}), "{\n  \"a\\\"\\n\": 1\n}"},
      {"whole number as sent", Json::parse("12"), "12"},
      {"fraction as sent", Json::parse("12.5"), "12.5"},
      {"whole number sent as a fraction", Json::parse("12.0"), "12.0"},
      {"negative integer", Json::parse("-3"), "-3"},
      {"largest unsigned", Json::parse("18446744073709551615"), "18446744073709551615"},
      {"smallest signed", Json::parse("-9223372036854775808"), "-9223372036854775808"},
      {"sum with all its digits", Json(0.1 + 0.2), "0.30000000000000004"},
      {"large whole double", Json(1e21), "1e21"},
      {"small double", Json(1.5e-7), "1.5e-7"},
      {"below 1e16 stays positional", Json(9999999999999998.0), "9999999999999998.0"},
      {"1e16 switches to the exponent", Json(1e16), "1e16"},
      {"1.5e16", Json(1.5e16), "1.5e16"},
      {"1e-5 stays positional", Json(0.00001), "0.00001"},
      {"1.5e-5", Json(0.000015), "0.000015"},
      {"below 1e-5", Json(9.5e-6), "9.5e-6"},
      {"negative exponent form", Json(-2.5e-300), "-2.5e-300"},
      {"largest double", Json(std::numeric_limits<double>::max()), "1.7976931348623157e308"},
      {"smallest denormal", Json(std::numeric_limits<double>::denorm_min()), "5e-324"},
      {"positional with zeros to fill", Json(1.23e15), "1230000000000000.0"},
      {"a price", Json(-19.99), "-19.99"},
      {"zero double", Json(0.0), "0.0"},
      {"negative zero", Json(-0.0), "-0.0"},
      {"not a number", Json(std::nan("")), "null"},
      {"infinity", Json(std::numeric_limits<double>::infinity()), "null"},
      {"minus infinity", Json(-std::numeric_limits<double>::infinity()), "null"},
      {"words", Json::parse("[true, false, null]"), "[\n  true,\n  false,\n  null\n]"},
  };
  for (const auto& c : cases) EXPECT_EQ(layout(c.value), c.bytes) << c.what;
}

TEST(StoreFileWriter, FileBytesHaveNoFinalLineBreak) {
  const std::string bytes = store_file_bytes(Json::parse(R"({"a": 1})"));
  EXPECT_EQ(bytes, "{\n  \"a\": 1\n}");
}

// Every finite double reads back as itself, and the text carries the library's shortest digits.
// Half the values are arbitrary bit patterns, half lie around the positional range.
TEST(StoreFileWriter, DoublesRoundTripWithShortestDigits) {
  // The fixed seed makes a failing value come up again on the next run.
  std::mt19937_64 random(20261214);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  // Powers from -8 to 18 reach past both ends of the positional range, so both forms and the
  // switch between them are exercised.
  std::uniform_int_distribution<int> power(-8, 18);
  for (int i = 0; i < 20000; ++i) {
    const double value = i % 2 ? std::bit_cast<double>(random())
                               : unit(random) * std::pow(10.0, power(random));
    // Raw bit patterns can also be NaN or an infinity, which have no number text to read back.
    if (!std::isfinite(value)) continue;
    std::string text;
    append_double(text, value);
    const Json back = Json::parse(text);
    // A whole value written without its .0 would come back as an integer and fail here.
    ASSERT_TRUE(back.is_number_float()) << text;
    // Comparing bits also tells -0.0 from 0.0, which == would call equal.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back.get<double>()), std::bit_cast<std::uint64_t>(value))
        << text;
    // The longest shortest form of a double, such as -1.7976931348623157e+308, takes 24
    // characters, so 32 are enough.
    char shortest[32];
    const auto end = std::to_chars(shortest, shortest + sizeof shortest, value,
                                   std::chars_format::scientific).ptr;
    // What stands before the exponent, without point and sign, is the bare digits: -1.25e-03 gives
    // 125.
    std::string digits(shortest, std::find(shortest, end, 'e'));
    std::erase(digits, '.');
    std::erase(digits, '-');
    // Positional text has no e; find then gives npos and substr takes the whole of it.
    std::string written_digits = text.substr(0, text.find('e'));
    std::erase_if(written_digits, [](char c) { return c == '.' || c == '-'; });
    // Zeros in front only place the point: 0.00125 has become 000125 and is cut to 125.
    written_digits.erase(0, std::min(written_digits.find_first_not_of('0'), written_digits.size()));
    // Zeros at the end may be fill or the .0: 1200.0 has become 12000 and is cut back to 12.
    // Stopping at the library's length, and at any other digit, lets a surplus or missing digit
    // still show as a difference.
    while (written_digits.size() > digits.size() && written_digits.back() == '0')
      written_digits.pop_back();
    EXPECT_EQ(written_digits, digits) << text;
  }
}

}  // namespace
}  // namespace flipledger::store
