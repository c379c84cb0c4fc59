/*
 * Checks how the arguments of a message call become the box to show, and which error a malformed
 * call gets. A table of named cases feeds a parameterised test that compares whole requests, and a
 * second table pairs bad arguments with the exact error text. Both go through
 * read_message_request, so no dialog or service is involved.
 */
#include "dialog/message_request.h"

#include <gtest/gtest.h>

namespace flipledger::dialog {
namespace {

using bridge::Json;

// The arguments sit at the top level here, not under an "options" key as in the file dialogs.
bridge::Invocation message_call(Json args) {
  return {"dialog.message", "message", std::move(args), {}, "main"};
}

// The first text is the label on the button and the second the answer sent back, so kOk shows "OK"
// but answers "Ok".
const platform::MessageButton kOk{"OK", "Ok"}, kCancel{"Cancel", "Cancel"}, kYes{"Yes", "Yes"},
    kNo{"No", "No"};

struct ReadCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only characters
  // that GoogleTest allows there.
  const char* name;
  Json args;
  platform::MessageRequest expected;
};

// Left-out and null arguments get the same defaults: the title "Flipledger", the Info kind and a
// lone OK button. The kind is matched in any letter case, and an unknown one such as "question"
// falls back to Info, while an unknown button set is refused. A custom label serves as both label
// and answer, and its button carries the extra true.
const ReadCase kReads[] = {
    {"AlertDefaults", {{"message", "Saved"}}, {"Saved", "Flipledger", platform::MessageKind::Info, {kOk}}},
    {"Confirm",
     {{"message", "Delete ITM-0002 — Vintage Pyrex mixing bowl set?"}, {"buttons", "OkCancel"}},
     {"Delete ITM-0002 — Vintage Pyrex mixing bowl set?", "Flipledger", platform::MessageKind::Info,
      {kOk, kCancel}}},
    {"TitleAndKindInAnyCase",
     {{"message", "m"}, {"title", "Export"}, {"kind", "WaRnInG"}, {"buttons", "YesNo"}},
     {"m", "Export", platform::MessageKind::Warning, {kYes, kNo}}},
    {"ErrorKind", {{"message", "m"}, {"kind", "error"}, {"buttons", "YesNoCancel"}},
     {"m", "Flipledger", platform::MessageKind::Error, {kYes, kNo, kCancel}}},
    {"UnknownKindIsInfo", {{"message", "m"}, {"kind", "question"}, {"buttons", "Ok"}},
     {"m", "Flipledger", platform::MessageKind::Info, {kOk}}},
    {"NullsAreDefaults",
     {{"message", "m"}, {"title", nullptr}, {"kind", nullptr}, {"buttons", nullptr}},
     {"m", "Flipledger", platform::MessageKind::Info, {kOk}}},
    {"OneLabel", {{"message", "m"}, {"buttons", {{"OkCustom", "Got it"}}}},
     {"m", "Flipledger", platform::MessageKind::Info, {{"Got it", "Got it", true}}}},
    {"TwoLabels", {{"message", "m"}, {"buttons", {{"OkCancelCustom", {"Keep", "Discard"}}}}},
     {"m", "Flipledger", platform::MessageKind::Info, {{"Keep", "Keep", true}, {"Discard", "Discard", true}}}},
    {"ThreeLabels",
     {{"message", "m"}, {"buttons", {{"YesNoCancelCustom", {"Save", "Don't save", "Back"}}}}},
     {"m", "Flipledger", platform::MessageKind::Info,
      {{"Save", "Save", true}, {"Don't save", "Don't save", true}, {"Back", "Back", true}}}},
};

class ReadMessage : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadMessage, GivesTheBoxToShow) {
  auto request = read_message_request(message_call(GetParam().args));
  ASSERT_TRUE(request) << request.error().text;
  EXPECT_EQ(*request, GetParam().expected);
}

// Names each test after its case, for example Calls/ReadMessage.GivesTheBoxToShow/Confirm, so a
// failure shows which row it came from.
INSTANTIATE_TEST_SUITE_P(Calls, ReadMessage, ::testing::ValuesIn(kReads),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadMessage, RefusesMalformedCallsWithTheArgumentNamed) {
  // Shared by two cases because a plain name ("OkOnly") and the key of a map ("Custom") are
  // refused with the same list.
  const std::string set_names =
      "expected one of `Ok`, `OkCancel`, `YesNo`, `YesNoCancel`, `OkCustom`, `OkCancelCustom`, "
      "`YesNoCancelCustom`";
  // The name in the first backticks is the argument at fault, not always `message`. Custom sets
  // are strict about their labels: OkCancelCustom with one label is refused for not having two,
  // and OkCustom wants a plain string, so even a list of one is refused.
  const std::pair<Json, std::string> cases[] = {
      {Json::object(),
       "invalid args `message` for command `dialog.message`: command dialog.message missing "
       "required key message"},
      {{{"message", 5}},
       "invalid args `message` for command `dialog.message`: invalid type: integer `5`, expected a "
       "string"},
      {{{"message", "m"}, {"title", true}},
       "invalid args `title` for command `dialog.message`: invalid type: boolean `true`, expected "
       "a string"},
      {{{"message", "m"}, {"buttons", "OkOnly"}},
       "invalid args `buttons` for command `dialog.message`: unknown variant `OkOnly`, " + set_names},
      {{{"message", "m"}, {"buttons", {{"Custom", "x"}}}},
       "invalid args `buttons` for command `dialog.message`: unknown variant `Custom`, " + set_names},
      {{{"message", "m"}, {"buttons", {{"OkCancelCustom", {"only one"}}}}},
       "invalid args `buttons` for command `dialog.message`: invalid length 1, expected a tuple of "
       "size 2"},
      {{{"message", "m"}, {"buttons", {{"OkCustom", {"a"}}}}},
       "invalid args `buttons` for command `dialog.message`: invalid type: sequence, expected a "
       "string"},
      {{{"message", "m"}, {"buttons", 3}},
       "invalid args `buttons` for command `dialog.message`: invalid type: integer `3`, expected a "
       "button set name or a map with one entry"},
  };
  for (const auto& [args, error] : cases) {
    auto request = read_message_request(message_call(args));
    ASSERT_FALSE(request) << args.dump();
    EXPECT_EQ(request.error().text, error);
  }
}

}  // namespace
}  // namespace flipledger::dialog
