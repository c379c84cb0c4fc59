/*
 * Checks how the bytes of a store file become entries and a status, and which error text comes
 * with a refusal. The parsing tests hand bytes straight to parse_store_file and cover what counts
 * as a store file, how deep it may nest, how numbers are typed and how members are ordered. The
 * last test goes through read_store_file and a real folder, where a missing file, one that cannot
 * be read and a good one are told apart.
 */
#include "store_file_reader.h"

#include <gtest/gtest.h>

#include "os_error.h"
#include "temp_folder.h"

namespace flipledger::store {
namespace {

using bridge::Json;
using Status = StoreFileContent::Status;
using testing::TempFolder;

// One input and the status it must give. The loops carry on after a failed row, so `what` is
// printed to tell which one it was.
struct ReadCase {
  const char* what;
  std::string bytes;
  Status status;
};

TEST(StoreFileReader, OnlyOneObjectWithJsonWhiteSpaceAroundIt) {
  const ReadCase cases[] = {
      {"object", R"({"a": 1})", Status::ok},
      {"white space around", " \t\r\n{\"a\": 1}\n\t ", Status::ok},
      {"byte-order mark", "\xEF\xBB\xBF{\"a\": 1}", Status::invalid},
      {"array", "[]", Status::invalid},
      {"number", "12", Status::invalid},
      {"not JSON", "not json", Status::invalid},
      {"empty file", "", Status::invalid},
      {"white space only", " \n", Status::invalid},
      {"text after the object", "{} x", Status::invalid},
      {"two objects", "{}{}", Status::invalid},
      {"form feed is not JSON white space", "\f{}", Status::invalid},
      {"cut short", R"({"a": [1, 2)", Status::invalid},
      {"comment", "{} // note", Status::invalid},
      {"invalid UTF-8 in a string", "{\"a\": \"\xC3\x28\"}", Status::invalid},
  };
  for (const auto& c : cases) {
    const StoreFileContent content = parse_store_file(c.bytes);
    EXPECT_EQ(content.status, c.status) << c.what;
    // Every ok row of this table holds the same object, so one comparison serves them all.
    if (c.status == Status::ok) {
      EXPECT_EQ(content.entries, Json::parse(R"({"a": 1})")) << c.what;
    } else {
      // A refused file leaves no partial entries: the row cut short has already passed its key and
      // two numbers, yet the result must be an empty object.
      EXPECT_EQ(content.entries, Json::object()) << c.what;
      EXPECT_FALSE(content.error.empty()) << c.what;
    }
  }
}

// Arrays `levels` deep around 0.
std::string nested(std::size_t levels) { return std::string(levels, '[') + "0" + std::string(levels, ']'); }

// Files that once made opening fail with the reader's own exception, or overflowed the stack
// of every later copy and write, are unreadable like any other.
TEST(StoreFileReader, HostileFilesAreInvalidAndBoundedOnesRead) {
  // The outer object counts as a level: 255 arrays inside it make 256 and pass, 256 arrays make
  // 257 and fail. In the row with brackets inside a string, the escaped quote does not end the
  // string, so the brace after it must not count either.
  const ReadCase cases[] = {
      {"a number beyond the doubles", R"({"a": 1e400})", Status::invalid},
      {"a negative one", R"({"a": [-1e400]})", Status::invalid},
      {"a whole number of 400 digits", "{\"a\": " + std::string(400, '9') + "}", Status::invalid},
      {"arrays 100,000 deep", "{\"a\": " + nested(100000) + "}", Status::invalid},
      {"objects 100,000 deep", [] {
         std::string text;
         for (int i = 0; i < 100000; ++i) text += "{\"a\": ";
         return text + "1" + std::string(100000, '}');
       }(), Status::invalid},
      {"one level beyond the bound", "{\"a\": " + nested(256) + "}", Status::invalid},
      {"at the bound", "{\"a\": " + nested(255) + "}", Status::ok},
      {"brackets inside strings do not count", "{\"a\": \"" + std::string(1000, '[') + "\\\"{\"}", Status::ok},
      {"the largest double", R"({"a": 1.7976931348623157e308})", Status::ok},
  };
  for (const auto& c : cases) {
    const StoreFileContent content = parse_store_file(c.bytes);
    EXPECT_EQ(content.status, c.status) << c.what << ": " << content.error;
    if (c.status != Status::ok) {
      EXPECT_EQ(content.entries, Json::object()) << c.what;
    }
  }
  EXPECT_EQ(parse_store_file("{\"a\": " + nested(256) + "}").error, "the file is nested deeper than 256 levels");
  // rfind from position 0 asks whether the text starts this way; the rest of the message is left
  // open and printed on failure.
  EXPECT_EQ(parse_store_file(R"({"a": 1e400})").error.rfind("number overflow", 0), 0u)
      << parse_store_file(R"({"a": 1e400})").error;
}

TEST(StoreFileReader, ErrorTextsSayWhatIsWrong) {
  EXPECT_EQ(parse_store_file("[]").error, "invalid type: sequence, expected a map");
  EXPECT_EQ(parse_store_file("\xEF\xBB\xBF{}").error, "the file starts with a byte-order mark");
  // The n could still begin null, so the fault only shows at the second character.
  EXPECT_EQ(parse_store_file("nope").error.rfind("parse error at line 1, column 2", 0), 0u)
      << parse_store_file("nope").error;
}

TEST(StoreFileReader, NumbersKeepTheirKind) {
  // The first two are the ends of the 64-bit ranges, 2^64 - 1 and -2^63. `beyond` and `below` lie
  // one step past them and must come out as doubles instead of wrapping round or being refused.
  const auto content = parse_store_file(
      R"({"u": 18446744073709551615, "i": -9223372036854775808, "w": 12, "f": 12.0,
          "d": 0.30000000000000004, "beyond": 18446744073709551616, "below": -9223372036854775809})");
  ASSERT_EQ(content.status, Status::ok);
  const Json& e = content.entries;
  EXPECT_TRUE(e["u"].is_number_unsigned());
  EXPECT_EQ(e["u"].get<std::uint64_t>(), 18446744073709551615u);
  // is_number_integer holds for unsigned numbers as well, so the second half is what shows the
  // value is kept as signed.
  EXPECT_TRUE(e["i"].is_number_integer() && !e["i"].is_number_unsigned());
  EXPECT_EQ(e["i"].get<std::int64_t>(), INT64_MIN);
  EXPECT_TRUE(e["w"].is_number_unsigned());
  EXPECT_TRUE(e["f"].is_number_float());
  EXPECT_EQ(e["d"].get<double>(), 0.1 + 0.2);
  EXPECT_TRUE(e["beyond"].is_number_float());
  // 2^64 is a power of two, which a double holds exactly, so plain equality is right here.
  EXPECT_EQ(e["beyond"].get<double>(), 18446744073709551616.0);
  EXPECT_TRUE(e["below"].is_number_float());
}

TEST(StoreFileReader, MembersComeOutSortedByTheirBytes) {
  // Z is byte 5A and b is 62, while é starts with C3 in UTF-8, so it comes last at both levels
  // although the file puts it elsewhere.
  const auto content = parse_store_file(R"({"é": {"z": 1, "é": 2, "a": 3}, "b": 1, "Z": 2})");
  ASSERT_EQ(content.status, Status::ok);
  std::vector<std::string> top, nested;
  for (const auto& [key, value] : content.entries.items()) top.push_back(key);
  for (const auto& [key, value] : content.entries["é"].items()) nested.push_back(key);
  EXPECT_EQ(top, (std::vector<std::string>{"Z", "b", "é"}));
  EXPECT_EQ(nested, (std::vector<std::string>{"a", "z", "é"}));
}

// The system's own texts: POSIX's word for word; on Windows the message of the code (the file
// not found, access denied as opening a folder to read gives), worded by the system.
#ifdef _WIN32
const std::string kMissingText = os_error_text(2);
const std::string kFolderText = os_error_text(5);
#else
const std::string kMissingText = "No such file or directory (os error 2)";
const std::string kFolderText = "Is a directory (os error 21)";
#endif

TEST(StoreFileReader, MissingAndUnreadableFiles) {
  TempFolder folder;
  // This has to run before the file is written further down, as both reads use the same path.
  const auto missing = read_store_file(folder / "inventory.json");
  EXPECT_EQ(missing.status, Status::missing);
  EXPECT_EQ(missing.error, kMissingText);

  // A folder is there but cannot be read as a file, so it must not be reported as missing.
  std::filesystem::create_directory(folder / "a-folder");
  const auto folder_content = read_store_file(folder / "a-folder");
  EXPECT_EQ(folder_content.status, Status::unreadable);
  EXPECT_EQ(folder_content.error, kFolderText);

  testing::write_file(folder / "inventory.json", " {\"a\": [1, 2.5]} ");
  const auto present = read_store_file(folder / "inventory.json");
  EXPECT_EQ(present.status, Status::ok);
  EXPECT_EQ(present.entries, Json::parse(R"({"a": [1, 2.5]})"));
}

}  // namespace
}  // namespace flipledger::store
