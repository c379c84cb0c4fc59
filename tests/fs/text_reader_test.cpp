#include "fs/text_reader.h"

#include <fstream>
#include <functional>
#include <vector>

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "fs/requested_path.h"
#include "path_texts.h"
#include "system_text.h"
#include "temp_folder.h"
#include "uri_component.h"

namespace flipledger::fs {
namespace {

namespace stdfs = std::filesystem;
using store::testing::kMakesLinks;
using store::testing::kNoLinksReason;

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

std::string encode(const std::string& s) { return testing::encode_uri_component(s); }

void write_file(const stdfs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// A fresh folder per test with: picked.csv (picked), other.csv (never picked), link.csv ->
// picked.csv (where links can be made), folder/ (picked), fifo (picked; not on Windows, which
// has none), missing.csv (picked, absent).
class ReaderFixture {
 public:
  ReaderFixture() : root_(stdfs::canonical(temp_.path())) {
    write_file(at("picked.csv"), "Name,Cost\nLamp,4.50\n");
    write_file(at("other.csv"), "secret");
    if (kMakesLinks) stdfs::create_symlink(at("picked.csv"), at("link.csv"));
    stdfs::create_directory(at("folder"));
#ifndef _WIN32
    EXPECT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
#endif
    for (const char* p : {"picked.csv", "folder", "fifo", "missing.csv"})
      EXPECT_TRUE(readable_.add_picked(at(p)));
  }

  const stdfs::path& root() const { return root_; }
  stdfs::path at(const std::string& rel) const { return root_ / rel; }
  // The path as the page sends it, and as error texts show it.
  std::string str(const std::string& rel) const { return testing::text_of(at(rel)); }
  std::string shown(const std::string& rel) const { return testing::shown_text_of(at(rel)); }
  PickedPaths& readable() { return readable_; }
  Result<DecodedText> read(const std::string& rel) { return read_text(readable_, encode(str(rel))); }

 private:
  store::testing::TempFolder temp_;
  stdfs::path root_;
  PickedPaths readable_;
};

struct RefusalCase {
  const char* name;
  const char* file;
  // The exact error text, from the file's full path.
  std::function<std::string(const std::string&)> error;
  // Changes made after the pick, before the read.
  std::function<void(ReaderFixture&)> after_pick = nullptr;
  // Why the case cannot be made on Windows.
  const char* not_on_windows = nullptr;
};

const RefusalCase kRefusals[] = {
    {"NeverPickedFile", "other.csv", [](auto& p) { return "forbidden path: " + p; }},
    {"LinkPlantedAtAPickedPathToAnUnpickedFile", "picked.csv",
     [](auto& p) { return "forbidden path: " + p; },
     [](auto& f) {
       stdfs::remove(f.at("picked.csv"));
       stdfs::create_symlink(f.at("other.csv"), f.at("picked.csv"));
     },
     kNoLinksReason},
    {"PickedFileThatIsGone", "missing.csv",
     [](auto& p) {
       return "failed to open file at path: " + p + " with error: " +
              store::testing::system_text("No such file or directory (os error 2)", 2 /* ERROR_FILE_NOT_FOUND */);
     }},
    {"PickedFolder", "folder", [](auto& p) { return "not a regular file: " + p; }},
    // Opened without waiting for a writer (none ever comes), then refused for its kind.
    {"PickedFifo", "fifo", [](auto& p) { return "not a regular file: " + p; }, nullptr,
     "Windows has no FIFOs in the file system"},
    {"FileOneByteOverTheBound", "picked.csv",
     [](auto& p) { return "file is larger than 50 MiB: " + p; },
     [](auto& f) { stdfs::resize_file(f.at("picked.csv"), kMaxReadBytes + 1); }},
};

class ReadTextRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ReadTextRefusal, GivesTheExactError) {
  const RefusalCase& c = GetParam();
  if (kWindows && c.not_on_windows) GTEST_SKIP() << c.not_on_windows;
  ReaderFixture f;
  if (c.after_pick) c.after_pick(f);
  const auto result = f.read(c.file);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, c.error(f.shown(c.file)));
}

INSTANTIATE_TEST_SUITE_P(Requests, ReadTextRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadText, PathChecksAreThoseOfTheWriter) {
  ReaderFixture f;
  EXPECT_EQ(read_text(f.readable(), std::nullopt).error().text, "missing file path");
  EXPECT_EQ(read_text(f.readable(), encode(f.str("folder/../other.csv"))).error().text,
            std::string(kTraversalError));
}

TEST(ReadText, ReadsAPickedFileThroughItsPathALinkOrAFileAddress) {
  ReaderFixture f;
  std::vector<std::string> headers = {encode(f.str("picked.csv")), encode(testing::file_address_of(f.at("picked.csv")))};
  if (kMakesLinks) headers.push_back(encode(f.str("link.csv")));
  for (const std::string& header : headers) {
    const auto result = read_text(f.readable(), header);
    ASSERT_TRUE(result) << header << ": " << result.error().text;
    EXPECT_EQ(result->text, "Name,Cost\nLamp,4.50\n");
    EXPECT_EQ(result->encoding, kUtf8);
  }
}

// A file the page names in UTF-8, in a folder named beyond ASCII, is read back whatever the
// system's code page; refused, it is named as the system writes paths.
TEST(ReadText, NamesBeyondAsciiAreTheFilesOwn) {
  ReaderFixture f;
  const stdfs::path folder = f.root() / stdfs::path(u8"Données été");
  stdfs::create_directory(folder);
  const stdfs::path picked = folder / stdfs::path(u8"Ventes – März ✓.csv");
  write_file(picked, "Name\nCaf\xC3\xA9\n");
  ASSERT_TRUE(f.readable().add_picked(picked));
  const auto result = read_text(f.readable(), encode(testing::text_of(picked)));
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(result->text, "Name\nCaf\xC3\xA9\n");

  const std::u8string sent = (folder / stdfs::path(u8"autre.csv")).generic_u8string();
  const auto refused = read_text(f.readable(), encode(std::string(sent.begin(), sent.end())));
  ASSERT_FALSE(refused);
  const std::string separator = kWindows ? "\\" : "/";
  EXPECT_EQ(refused.error().text, "forbidden path: " + testing::shown_text_of(folder) + separator + "autre.csv");
}

TEST(ReadText, AFileOfExactlyTheBoundIsRead) {
  ReaderFixture f;
  stdfs::resize_file(f.at("picked.csv"), kMaxReadBytes);
  const auto result = f.read("picked.csv");
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(result->text.size(), kMaxReadBytes);
}

TEST(DecodeText, Utf8WithOrWithoutAMarkElseWindows1252) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
    const char* encoding;
  };
  const Case cases[] = {
      {"plain UTF-8", "Caf\xC3\xA9,\xE2\x82\xAC" "5", "Caf\xC3\xA9,\xE2\x82\xAC" "5", kUtf8},
      {"mark dropped", "\xEF\xBB\xBFItem,Cost", "Item,Cost", kUtf8},
      {"only the first mark", "\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx", kUtf8},
      {"empty", "", "", kUtf8},
      {"NUL kept", std::string("a\0b", 3), std::string("a\0b", 3), kUtf8},
      // é, €, en dash, left and right double quotes, Œ, ÿ
      {"Windows-1252", "Caf\xE9 \x80 \x96 \x93x\x94 \x8C \xFF",
       "Caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x93 \xE2\x80\x9Cx\xE2\x80\x9D \xC5\x92 \xC3\xBF", kWindows1252},
      // Bytes Windows-1252 leaves undefined keep their code point.
      {"undefined bytes", "\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D", kWindows1252},
      // One stray byte makes the whole file Windows-1252, valid UTF-8 before it included.
      {"mixed", "\xC3\xBC,\xFC", "\xC3\x83\xC2\xBC,\xC3\xBC", kWindows1252},
      {"mark then not UTF-8", "\xEF\xBB\xBF\xE9", "\xC3\xA9", kWindows1252},
  };
  for (const auto& c : cases) {
    const DecodedText read = decode_text(c.bytes);
    EXPECT_EQ(read.text, c.text) << c.name;
    EXPECT_EQ(read.encoding, c.encoding) << c.name;
  }
}

}  // namespace
}  // namespace flipledger::fs
