/*
 * Checks how the options of a save or open call become the request given to the presenter, and how
 * a chosen path gets its default extension. The tests build an Invocation, pass it to
 * read_save_request or read_open_request, and compare the resulting request or the exact error
 * text. The suggestion tests work on real folders, because a suggested path is split differently
 * when it names a folder that exists.
 */
#include "dialog/file_requests.h"

#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace flipledger::dialog {
namespace {

namespace stdfs = std::filesystem;
using bridge::Json;

// Puts the options under the key "options", so call("open", x) is the command "dialog.open" with
// the arguments {"options": x}.
bridge::Invocation call(const char* op, Json options) {
  return {std::string("dialog.") + op, op, Json{{"options", std::move(options)}}, {}, "main"};
}

const std::vector<platform::FileTypeFilter> kCsvOnly = {{"CSV", {"*.csv"}}};
// Expected when a call gives no filters or an empty list of them.
const std::vector<platform::FileTypeFilter> kAllFiles = {{"All Files", {"*.*"}}};

// A folder holding existing.csv and folder/; the process's current folder is moved into it so
// relative suggestions can be checked.
class SuggestionTest : public ::testing::Test {
 protected:
  SuggestionTest() {
    std::random_device random;
    // create_directory returns false when the folder is already there, so the loop draws numbers
    // until it has made a new one. Test processes running side by side then never share a folder,
    // and the destructor deletes only what this fixture made.
    do {
      root_ = stdfs::temp_directory_path() / ("fl-suggest-" + std::to_string(random()));
    } while (!stdfs::create_directory(root_));
    // The temporary folder may be reached through a symbolic link. Resolving it makes root_ match
    // the current folder as the system reports it, which the cases with relative paths are
    // compared against.
    root_ = stdfs::canonical(root_);
    std::ofstream(root_ / "existing.csv") << "x";
    stdfs::create_directory(root_ / "folder");
    previous_ = stdfs::current_path();
    stdfs::current_path(root_);
  }
  ~SuggestionTest() override {
    // The current folder belongs to the whole process, so it is put back for later tests, and
    // before the removal because some systems refuse to delete a folder in use.
    stdfs::current_path(previous_);
    stdfs::remove_all(root_);
  }
  stdfs::path root_, previous_;
};

TEST_F(SuggestionTest, SplitsTheSuggestedPathIntoStartingFolderAndOfferedName) {
  struct Case {
    std::string suggested;
    std::optional<stdfs::path> folder;
    std::optional<std::string> name;
  };
  // A suggestion naming an existing folder becomes the starting folder and offers no name.
  // Otherwise the last part is the name and the rest is the folder, even if that folder does not
  // exist, as with gone/deeper. Relative folders come out joined to the current folder, so
  // "folder/new.csv" starts in root_ / "folder".
  const Case cases[] = {
      // the page's bare file name: no starting folder
      {"inventory-2026-01-31.csv", std::nullopt, "inventory-2026-01-31.csv"},
      {(root_ / "existing.csv").string(), root_, "existing.csv"},
      {(root_ / "new.csv").string(), root_, "new.csv"},
      {(root_ / "gone/deeper/new.csv").string(), root_ / "gone/deeper", "new.csv"},
      {(root_ / "folder").string(), root_ / "folder", std::nullopt},
      {"folder", root_ / "folder", std::nullopt},
      {"folder/new.csv", root_ / "folder", "new.csv"},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto request = read_save_request(call("saveFile", {{"suggestedPath", c.suggested}}));
    ASSERT_TRUE(request) << request.error().text;
    EXPECT_EQ(request->folder, c.folder) << c.suggested;
    EXPECT_EQ(request->file_name, c.name) << c.suggested;
  }
}

TEST(SaveRequest, ThePagesExport) {
  auto request = read_save_request(call(
      "saveFile", {{"suggestedPath", "inventory-2026-01-31.csv"},
                   {"filters", {{{"name", "CSV"}, {"extensions", {"csv"}}}}}}));
  ASSERT_TRUE(request) << request.error().text;
  // The single extension "csv" turns up twice, as the pattern "*.csv" and as the default
  // extension.
  EXPECT_EQ(*request, (platform::SaveRequest{std::nullopt, "inventory-2026-01-31.csv", kCsvOnly, "csv",
                                   std::nullopt}));
}

TEST(SaveRequest, TypeListDefaultExtensionAndTitle) {
  struct Case {
    Json options;
    std::vector<platform::FileTypeFilter> filters;
    std::optional<std::string> default_extension;
    std::optional<std::string> title;
  };
  // The default extension is the first extension of the first filter: "txt" for Text (txt, text)
  // followed by CSV. All Files gives none, and a filter with an empty extension list is kept
  // without patterns and gives none either.
  const Case cases[] = {
      {Json::object(), kAllFiles, std::nullopt, std::nullopt},
      {{{"filters", Json::array()}, {"title", "Export inventory"}}, kAllFiles, std::nullopt,
       "Export inventory"},
      {{{"filters",
         {{{"name", "Text"}, {"extensions", {"txt", "text"}}},
          {{"name", "CSV"}, {"extensions", {"csv"}}}}}},
       {{"Text", {"*.txt", "*.text"}}, {"CSV", {"*.csv"}}},
       "txt",
       std::nullopt},
      {{{"filters", {{{"name", "Any"}, {"extensions", Json::array()}}}}},
       {{"Any", {}}},
       std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    auto request = read_save_request(call("saveFile", c.options));
    ASSERT_TRUE(request) << request.error().text;
    EXPECT_EQ(request->filters, c.filters) << c.options.dump();
    EXPECT_EQ(request->default_extension, c.default_extension) << c.options.dump();
    EXPECT_EQ(request->title, c.title) << c.options.dump();
  }
}

TEST(SaveRequest, RefusesMalformedOptions) {
  // The text after the command gives the way down to the bad value, such as "filters:
  // extensions:", without saying which filter in the list it was. When options itself has the
  // wrong type there is no such path.
  const std::pair<Json, std::string> cases[] = {
      {Json{{"options", 3}},
       "invalid args `options` for command `dialog.saveFile`: invalid type: integer `3`, expected "
       "a map"},
      {Json{{"options", {{"suggestedPath", 1}}}},
       "invalid args `options` for command `dialog.saveFile`: suggestedPath: invalid type: "
       "integer `1`, expected a string"},
      {Json{{"options", {{"filters", {{{"name", "CSV"}, {"extensions", "csv"}}}}}}},
       "invalid args `options` for command `dialog.saveFile`: filters: extensions: invalid type: "
       "string \"csv\", expected a sequence"},
      {Json{{"options", {{"filters", {"csv"}}}}},
       "invalid args `options` for command `dialog.saveFile`: filters: invalid type: string "
       "\"csv\", expected struct DialogFilter"},
  };
  for (const auto& [args, error] : cases) {
    auto request = read_save_request({"dialog.saveFile", "saveFile", args, {}, "main"});
    ASSERT_FALSE(request) << args.dump();
    EXPECT_EQ(request.error().text, error);
  }
}

TEST(OpenRequest, ReadsItsOptions) {
  auto request = read_open_request(call(
      "open", {{"title", "Import"}, {"multiple", true},
               {"filters", {{{"name", "CSV"}, {"extensions", {"csv"}}}}}}));
  ASSERT_TRUE(request) << request.error().text;
  EXPECT_EQ(*request, (platform::OpenRequest{"Import", kCsvOnly, true, false}));

  // A call without the "options" key is accepted and reads as all defaults: no title, all files,
  // both flags false.
  auto bare = read_open_request({"dialog.open", "open", Json::object(), {}, "main"});
  ASSERT_TRUE(bare) << bare.error().text;
  EXPECT_EQ(*bare, (platform::OpenRequest{std::nullopt, kAllFiles, false, false}));

  auto wrong = read_open_request(call("open", {{"directory", "yes"}}));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().text,
            "invalid args `options` for command `dialog.open`: directory: invalid type: string "
            "\"yes\", expected a boolean");
}

TEST(DefaultExtension, IsAppendedOnlyToANameWithoutOne) {
  // Only the file name is searched for an extension, so the dot in the folder v1.2 does not count
  // and report becomes report.csv. A leading dot does not start an extension, so .hidden becomes
  // .hidden.csv. A different extension such as .txt is kept, and without a default the path stays
  // as it is.
  const std::tuple<stdfs::path, std::optional<std::string>, stdfs::path> cases[] = {
      {"/home/u/report", "csv", "/home/u/report.csv"},
      {"/home/u/report.csv", "csv", "/home/u/report.csv"},
      {"/home/u/report.txt", "csv", "/home/u/report.txt"},
      {"/home/u/v1.2/report", "csv", "/home/u/v1.2/report.csv"},
      {"/home/u/.hidden", "csv", "/home/u/.hidden.csv"},
      {"/home/u/report", std::nullopt, "/home/u/report"},
  };
  for (const auto& [chosen, ext, expected] : cases)
    EXPECT_EQ(platform::with_default_extension(chosen, ext), expected) << chosen;
}

}  // namespace
}  // namespace flipledger::dialog
