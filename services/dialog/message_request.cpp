/*
 * Builds a message box request from the arguments of a call, of which only the message is
 * required. A missing title, kind or button set gets a default. An unknown kind quietly becomes
 * Info, but an unknown button set is an error. A set comes either as a plain name or as a map from
 * a custom set's name to its labels, and both forms end as one list of buttons.
 */
#include "dialog/message_request.h"

#include <algorithm>
#include <cctype>

#include "bridge/args.h"

namespace flipledger::dialog {
namespace {

using bridge::Json;

const platform::MessageButton kOk{"OK", "Ok"}, kCancel{"Cancel", "Cancel"}, kYes{"Yes", "Yes"},
    kNo{"No", "No"};

// Case does not matter: "WARNING" and "warning" give the same kind.
platform::MessageKind kind_of(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (text == "warning") return platform::MessageKind::Warning;
  if (text == "error") return platform::MessageKind::Error;
  return platform::MessageKind::Info;
}

// Names the sets read_buttons accepts, in both forms; a set added there belongs in this text too.
Error unknown_variant(const std::string& name) {
  return Error{"unknown variant `" + name +
               "`, expected one of `Ok`, `OkCancel`, `YesNo`, `YesNoCancel`, `OkCustom`, "
               "`OkCancelCustom`, `YesNoCancelCustom`"};
}

std::vector<platform::MessageButton> custom(const std::vector<std::string>& labels) {
  std::vector<platform::MessageButton> out;
  // The page's label fills both texts, and the flag sets these buttons apart from the standard
  // ones.
  for (const auto& l : labels) out.push_back({l, l, true});
  return out;
}

// The labels of a custom set: exactly `count` texts (one text alone for a single label).
Result<std::vector<std::string>> labels(const Json& v, size_t count) {
  // {"OkCustom": "Save"} carries a bare text, while the larger sets carry a list.
  if (count == 1) {
    auto one = bridge::ArgReader<std::string>::read(v);
    if (!one) return one.error();
    return std::vector<std::string>{std::move(*one)};
  }
  auto many = bridge::ArgReader<std::vector<std::string>>::read(v);
  if (!many) return many.error();
  // {"OkCancelCustom": ["Save"]} fails here with length 1 against 2, so a button never lacks its
  // label.
  if (many->size() != count)
    return Error{"invalid length " + std::to_string(many->size()) + ", expected a tuple of size " +
                 std::to_string(count)};
  return many;
}

Result<std::vector<platform::MessageButton>> read_buttons(const Json& v) {
  // A plain name can only pick a set with fixed labels; a custom set needs its map.
  if (v.is_string()) {
    const auto name = v.get<std::string>();
    if (name == "Ok") return std::vector{kOk};
    if (name == "OkCancel") return std::vector{kOk, kCancel};
    if (name == "YesNo") return std::vector{kYes, kNo};
    if (name == "YesNoCancel") return std::vector{kYes, kNo, kCancel};
    return unknown_variant(name);
  }
  // With exactly one entry, begin() below is valid and there is no doubt which set is meant.
  if (!v.is_object() || v.size() != 1)
    return bridge::type_error(v, "a button set name or a map with one entry");
  const std::string& name = v.begin().key();
  const Json& value = v.begin().value();
  size_t count = 0;
  if (name == "OkCustom") count = 1;
  else if (name == "OkCancelCustom") count = 2;
  else if (name == "YesNoCancelCustom") count = 3;
  else return unknown_variant(name);
  auto l = labels(value, count);
  if (!l) return l.error();
  return custom(*l);
}

}  // namespace

Result<platform::MessageRequest> read_message_request(const bridge::Invocation& call) {
  auto text = bridge::arg<std::string>(call, "message");
  if (!text) return text.error();
  auto title = bridge::optional_arg<std::string>(call, "title");
  if (!title) return title.error();
  auto kind = bridge::optional_arg<std::string>(call, "kind");
  if (!kind) return kind.error();
  auto buttons = bridge::optional_arg<Json>(call, "buttons");
  if (!buttons) return buttons.error();

  platform::MessageRequest request{std::move(*text), title->value_or(kDefaultMessageTitle),
                         kind_of(kind->value_or("info")), {kOk}};
  if (*buttons) {
    auto set = read_buttons(**buttons);
    // read_buttons sees only the value, so the command and argument names are added here. The
    // errors returned above come straight from the argument readers.
    if (!set) return Error{bridge::invalid_args_text(call.command, "buttons", set.error().text)};
    request.buttons = std::move(*set);
  }
  return request;
}

}  // namespace flipledger::dialog
