/*
 * Checks write_text and the set of picked paths on real files in a temporary folder. A table holds
 * most requests: each row builds a header from a fresh fixture, may change the folder after the
 * picks were made, and states the exact error text or the file that must hold the new bytes. One
 * parameterised test runs the rows and also checks that the file nobody picked is unchanged. The
 * single tests after it cover names beyond ASCII, empty text, repeated writes, picked links and
 * use from several threads.
 */
#include "fs/text_writer.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fs/requested_path.h"
#include "fs/picked_paths.h"
#include "path_texts.h"
#include "system_text.h"
#include "temp_folder.h"
#include "uri_component.h"

namespace flipledger::fs {
namespace {

namespace stdfs = std::filesystem;
using store::testing::kMakesLinks;
using store::testing::kNoLinksReason;
using store::testing::system_text;

std::string encode(const std::string& s) { return testing::encode_uri_component(s); }

std::string read_file(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const stdfs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

bridge::Bytes bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// A CSV as the page makes it: UTF-8 without a byte-order mark, LF line ends, no final LF.
const std::string kCsv =
    "Item Number,Name,Status\nITM-0002,\"Bowl, blue \"\"glass\"\" – Pyrex\",sold\n"
    "ITM-0001,\"Tom's lamp ü\",instock";

// A fresh folder per test with: picked.csv (picked, exists), fresh.csv (picked, not yet there),
// other.csv (exists, never picked), link.csv -> picked.csv (where links can be made), sub/,
// folder/ (picked), missing/x.csv and picked.csv/inner.csv (picked; their folders are absent or
// a file).
class WriterFixture {
 public:
  WriterFixture() : root_(stdfs::canonical(temp_.path())) {
    // More bytes than kCsv has, so a write that did not truncate first would leave a tail behind
    // and fail the comparison.
    write_file(at("picked.csv"), "old contents that are longer than the new ones........"
                                 "............................................................");
    write_file(at("other.csv"), "other");
    if (kMakesLinks) stdfs::create_symlink(at("picked.csv"), at("link.csv"));
    stdfs::create_directory(at("sub"));
    stdfs::create_directory(at("folder"));
    // fresh.csv, missing/x.csv and picked.csv/inner.csv name nothing that exists, and picking them
    // must work all the same. Since they are allowed, the errors expected for the last two come
    // from opening the file, not from the pick check.
    for (const char* p : {"picked.csv", "fresh.csv", "folder", "missing/x.csv", "picked.csv/inner.csv"})
      EXPECT_TRUE(writable_.add_picked(at(p)));
    // A Linux device that opens normally and fails each write as if the disk were full.
    EXPECT_TRUE(writable_.add_picked("/dev/full"));
  }

  const stdfs::path& root() const { return root_; }
  stdfs::path at(const std::string& rel) const { return root_ / rel; }
  // The path as the page sends it, and as error texts show it.
  std::string str(const std::string& rel) const { return testing::text_of(at(rel)); }
  std::string shown(const std::string& rel) const { return testing::shown_text_of(at(rel)); }
  std::string address(const std::string& rel) const { return testing::file_address_of(at(rel)); }
  PickedPaths& writable() { return writable_; }

 private:
  store::testing::TempFolder temp_;
  stdfs::path root_;
  PickedPaths writable_;
};

// Rows fill the fields by position, so one that needs a late field passes nullptr for those before
// it, and a new field belongs at the end with a default. Header and error are functions because
// the folder differs from test to test.
struct WriteCase {
  const char* name;
  // The `path` header, built from the fixture; nullopt sends none.
  std::function<std::optional<std::string>(WriterFixture&)> header;
  // The exact error text, or empty for success.
  std::function<std::string(WriterFixture&)> error;
  // For a success: the file that must now hold exactly the bytes.
  const char* written = nullptr;
  // Changes made after the pick, before the write.
  std::function<void(WriterFixture&)> after_pick = nullptr;
  // A file that must not exist afterwards.
  const char* not_created = nullptr;
  // Why the case cannot be made on Windows.
  const char* not_on_windows = nullptr;
};

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// An empty error text means success to the test, so a row that uses this must also name its
// `written` file, which is then read without a null check.
std::string none(WriterFixture&) { return ""; }

const WriteCase kCases[] = {
    {"PickedExistingFileIsTruncatedAndWritten",
     [](auto& f) { return encode(f.str("picked.csv")); }, none, "picked.csv"},
    {"PickedPathThatDidNotExistIsCreated",
     [](auto& f) { return encode(f.str("fresh.csv")); }, none, "fresh.csv"},
    {"UnencodedPathIsTakenAsItIs", [](auto& f) { return f.str("picked.csv"); }, none,
     "picked.csv"},
    {"LinkToAPickedFileWritesThePickedFile",
     [](auto& f) { return encode(f.str("link.csv")); }, none, "picked.csv", nullptr, nullptr, kNoLinksReason},
    {"FileAddressWritesItsPath", [](auto& f) { return encode(f.address("picked.csv")); },
     none, "picked.csv"},
    {"FileAddressWithLocalhost",
     [](auto& f) { return encode("file://localhost" + f.address("fresh.csv").substr(7)); }, none,
     "fresh.csv"},
    {"NeverPickedExistingFileIsForbidden",
     [](auto& f) { return encode(f.str("other.csv")); },
     [](auto& f) { return "forbidden path: " + f.shown("other.csv"); }},
    {"NeverPickedNewFileIsForbiddenAndNotCreated",
     [](auto& f) { return encode(f.str("new.csv")); },
     [](auto& f) { return "forbidden path: " + f.shown("new.csv"); }, nullptr, nullptr, "new.csv"},
    {"PickedFilesFolderIsNotWritable", [](auto& f) { return encode(f.str("sub/x.csv")); },
     [](auto& f) { return "forbidden path: " + f.shown("sub/x.csv"); }},
    {"ParentComponentIsRefused", [](auto& f) { return encode(f.str("sub/../picked.csv")); },
     [](auto&) { return std::string(kTraversalError); }},
    {"ParentComponentEscapedInsideAFileAddressIsRefused",
     [](auto& f) { return encode(f.address("sub/%2E%2E/picked.csv")); },
     [](auto&) { return std::string(kTraversalError); }},
    {"FileAddressOfAnotherHostIsNoPath",
     [](auto&) { return encode("file://server/share/x.csv"); },
     [](auto&) { return std::string("URL is not a valid path"); }},
    {"RelativeFileAddressIsNoPath", [](auto&) { return encode("file:x.csv"); },
     [](auto&) { return std::string("URL is not a valid path"); }},
    {"InvalidUtf8AfterDecoding", [](auto& f) { return encode(f.str("a")) + "%FF%FE.csv"; },
     [](auto&) { return std::string("path is not a valid UTF-8"); }},
    {"MissingPathHeader", [](auto&) { return std::nullopt; },
     [](auto&) { return std::string("missing file path"); }},
    {"EmptyPathHeader", [](auto&) { return std::string(); },
     [](auto&) { return std::string("missing file path"); }},
    {"PickedPathUnderARegularFileCannotBeOpened",
     [](auto& f) { return encode(f.str("picked.csv/inner.csv")); },
     [](auto& f) {
       return "failed to open file at path: " + f.shown("picked.csv/inner.csv") + " with error: " +
              system_text("Not a directory (os error 20)", 3 /* ERROR_PATH_NOT_FOUND */);
     }},
    {"PickedFolderCannotBeOpened", [](auto& f) { return encode(f.str("folder")); },
     [](auto& f) {
       return "failed to open file at path: " + f.shown("folder") + " with error: " +
              system_text("Is a directory (os error 21)", 5 /* ERROR_ACCESS_DENIED */);
     }},
    {"MissingFolderIsNotCreated", [](auto& f) { return encode(f.str("missing/x.csv")); },
     [](auto& f) {
       return "failed to open file at path: " + f.shown("missing/x.csv") + " with error: " +
              system_text("No such file or directory (os error 2)", 3 /* ERROR_PATH_NOT_FOUND */);
     },
     nullptr, nullptr, "missing"},
    {"WriteFailurePartWay", [](auto&) { return encode("/dev/full"); },
     [](auto&) {
       // Here opening works and writing fails, hence the other wording. system_text is not needed
       // because the row is skipped on Windows.
       return std::string(
           "failed to write bytes to file at path: /dev/full with error: No space left on device "
           "(os error 28)");
     },
     nullptr, nullptr, nullptr, "Windows has no device that is always full"},
    {"LinkPlantedAtAPickedPathToAnotherFileIsForbidden",
     [](auto& f) { return encode(f.str("picked.csv")); },
     [](auto& f) { return "forbidden path: " + f.shown("picked.csv"); }, nullptr,
     [](auto& f) {
       // The fixture picked this path while it was a regular file. Now it leads to other.csv,
       // which nobody picked, so the check has to look at where the path leads at the time of the
       // write. The error still names the path that was sent.
       stdfs::remove(f.at("picked.csv"));
       stdfs::create_symlink(f.at("other.csv"), f.at("picked.csv"));
     },
     nullptr, kNoLinksReason},
    {"DanglingLinkPlantedAtAPickedNewPathIsNotFollowed",
     [](auto& f) { return encode(f.str("fresh.csv")); },
     [](auto& f) {
       // POSIX gives this error when a file is to be created exclusively and a link already stands
       // at its name, even one whose target is absent. Following the link instead would create
       // elsewhere.csv, which the row forbids.
       return "failed to open file at path: " + f.shown("fresh.csv") +
              " with error: File exists (os error 17)";
     },
     nullptr, [](auto& f) { stdfs::create_symlink(f.at("elsewhere.csv"), f.at("fresh.csv")); },
     "elsewhere.csv", kNoLinksReason},
};

class WriteText : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteText, GivesTheExactResult) {
  const WriteCase& c = GetParam();
  if (kWindows && c.not_on_windows) GTEST_SKIP() << c.not_on_windows;
  WriterFixture f;
  // Has to come after the fixture's picks and before other.csv is read, so that other_before holds
  // the state just before the write.
  if (c.after_pick) c.after_pick(f);
  const std::string other_before = read_file(f.at("other.csv"));

  const auto result = write_text(f.writable(), c.header(f), bytes_of(kCsv));

  const std::string expected_error = c.error(f);
  if (expected_error.empty()) {
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(read_file(f.at(c.written)), kCsv);
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, expected_error);
  }
  // Runs for successes and errors alike: no request in the table may reach other.csv, not even the
  // one that plants a link to it.
  EXPECT_EQ(read_file(f.at("other.csv")), other_before);
  if (c.not_created) {
    // symlink_status does not follow links, so even a dangling link left at this name counts as
    // existing; exists on the plain path would report it as absent.
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(f.at(c.not_created))));
  }
}

INSTANTIATE_TEST_SUITE_P(Requests, WriteText, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WriteText, PathWithSpacesAndNonAsciiRoundTripsThroughTheEncoding) {
  WriterFixture f;
  const auto picked = f.root() / stdfs::path(u8"März export 1.csv");
  ASSERT_TRUE(f.writable().add_picked(picked));
  ASSERT_TRUE(write_text(f.writable(), encode(testing::text_of(picked)), bytes_of(kCsv)));
  EXPECT_EQ(read_file(picked), kCsv);
}

// The page's text is UTF-8 whatever the system's code page: a folder and a file named beyond
// ASCII get exactly those names, and an error names them as the system writes paths.
TEST(WriteText, NamesBeyondAsciiAreTheFilesOwn) {
  WriterFixture f;
  const stdfs::path folder = f.at("sub") / stdfs::path(u8"Données été");
  stdfs::create_directory(folder);
  const stdfs::path picked = folder / stdfs::path(u8"Ventes – März ✓.csv");
  ASSERT_TRUE(f.writable().add_picked(picked));
  const auto written = write_text(f.writable(), encode(testing::text_of(picked)), bytes_of(kCsv));
  ASSERT_TRUE(written) << written.error().text;
  std::vector<stdfs::path> names;
  // Listing the folder shows the name as it was stored, and the comparison also fails if the write
  // left a second file.
  for (const auto& entry : stdfs::directory_iterator(folder)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<stdfs::path>{stdfs::path(u8"Ventes – März ✓.csv")});
  EXPECT_EQ(read_file(picked), kCsv);

  // Sent with forward slashes, named with the system's separators.
  const stdfs::path missing = folder / stdfs::path(u8"gone") / stdfs::path(u8"é.csv");
  ASSERT_TRUE(f.writable().add_picked(missing));
  const std::u8string sent = missing.generic_u8string();
  const auto failed = write_text(f.writable(), encode(std::string(sent.begin(), sent.end())), bytes_of(kCsv));
  ASSERT_FALSE(failed);
  const std::string separator = kWindows ? "\\" : "/";
  const std::string expected_path = testing::shown_text_of(folder) + separator + "gone" + separator + "\xC3\xA9.csv";
  EXPECT_EQ(failed.error().text, "failed to open file at path: " + expected_path + " with error: " +
                                     system_text("No such file or directory (os error 2)", 3 /* ERROR_PATH_NOT_FOUND */));
}

TEST(WriteText, EmptyTextLeavesAnEmptyFile) {
  WriterFixture f;
  // picked.csv starts with old text, so size 0 shows that a write of no bytes still truncates.
  ASSERT_TRUE(write_text(f.writable(), encode(f.str("picked.csv")), {}));
  EXPECT_EQ(stdfs::file_size(f.at("picked.csv")), 0u);
}

TEST(WriteText, FileCreatedByAFirstWriteStaysWritable) {
  WriterFixture f;
  ASSERT_TRUE(write_text(f.writable(), encode(f.str("fresh.csv")), bytes_of("first")));
  // The path was picked before the file existed; the entry has to match as well now that the first
  // write has created it.
  ASSERT_TRUE(write_text(f.writable(), encode(f.str("fresh.csv")), bytes_of("second")));
  EXPECT_EQ(read_file(f.at("fresh.csv")), "second");
}

TEST(PickedPaths, PickingALinkAllowsTheLinkAndItsTarget) {
  if (!kMakesLinks) GTEST_SKIP() << kNoLinksReason;
  WriterFixture f;
  // A set of its own, because the fixture's already holds picked.csv and could not show that
  // picking the link allowed the target.
  PickedPaths only_link;
  ASSERT_TRUE(only_link.add_picked(f.at("link.csv")));
  EXPECT_TRUE(only_link.contains(f.at("link.csv")));
  EXPECT_TRUE(only_link.contains(f.at("picked.csv")));
  EXPECT_FALSE(only_link.contains(f.at("other.csv")));
  ASSERT_TRUE(write_text(only_link, encode(f.str("picked.csv")), bytes_of("via target")));
}

// Dialogs add entries on worker threads while writes check them on others. An entry added
// before a write starts is always seen by it.
TEST(PickedPaths, ConcurrentPicksAndWrites) {
  WriterFixture f;
  constexpr int kThreads = 4, kEach = 25;
  std::vector<std::thread> threads;
  // One counter per thread, sized before the threads start, so they need no lock. Checking waits
  // until all have joined.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Names run from t0-0.csv to t3-24.csv, so no two threads write the same file.
        const auto p = f.at("t" + std::to_string(t) + "-" + std::to_string(i) + ".csv");
        if (!f.writable().add_picked(p)) ++failures[t];
        if (!write_text(f.writable(), encode(testing::text_of(p)), bytes_of("x"))) ++failures[t];
        if (write_text(f.writable(), encode(testing::text_of(p) + ".not-picked"), bytes_of("x")))
          ++failures[t];
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  // All 4 × 25 = 100 picks must still be in the set; one lost when two threads added at once would
  // show up here.
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kEach; ++i)
      EXPECT_TRUE(f.writable().contains(f.at("t" + std::to_string(t) + "-" + std::to_string(i) + ".csv")));
}

}  // namespace
}  // namespace flipledger::fs
