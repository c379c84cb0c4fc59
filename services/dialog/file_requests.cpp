/*
 * Turns the options object of a dialog call into the request a native dialog takes. Members are
 * read one after another with a type check, and the first bad one ends the reading with an error.
 * The helpers put the member's name before the error text, then options_error adds the command and
 * the argument; errors from options_of already have that form and are passed on as they are.
 * Reading a save request looks at the disk to split the suggested path, while an open request
 * needs no file access.
 */
#include "dialog/file_requests.h"

#include <system_error>

#include "bridge/args.h"
#include "platform/path_text.h"

namespace flipledger::dialog {
namespace {

using bridge::Json;

// A filter as the page sends it. Extensions come without a dot or star, since type_list puts "*."
// before them.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// Member `key` of the options object; absent or null gives nullopt.
template <class T>
Result<std::optional<T>> member(const Json& options, const char* key) {
  // Callers see three outcomes: an error for a wrong type, an empty optional for a missing or null
  // member, and otherwise the value. The key leads the error text, as in "title: ...".
  auto it = options.find(key);
  if (it == options.end() || it->is_null()) return std::optional<T>{};
  auto v = bridge::ArgReader<T>::read(*it);
  if (!v) return Error{std::string(key) + ": " + v.error().text};
  return std::optional<T>(std::move(v.value()));
}

Result<std::vector<FileFilter>> read_filters(const Json& options) {
  // Read as raw values first, so that each filter can be checked by itself and its error can say
  // which part was wrong.
  auto list = member<std::vector<Json>>(options, "filters");
  if (!list) return list.error();
  std::vector<FileFilter> filters;
  for (const Json& f : list->value_or(std::vector<Json>{})) {
    if (!f.is_object()) return Error{"filters: " + bridge::type_error(f, "struct DialogFilter").text};
    // A missing name is handed to the reader as null, so leaving it out and sending null have the
    // same result. The extensions are treated alike.
    auto name = bridge::ArgReader<std::string>::read(f.value("name", Json()));
    if (!name) return Error{"filters: name: " + name.error().text};
    auto extensions = bridge::ArgReader<std::vector<std::string>>::read(f.value("extensions", Json()));
    if (!extensions) return Error{"filters: extensions: " + extensions.error().text};
    filters.push_back({std::move(*name), std::move(*extensions)});
  }
  return filters;
}

// One type entry per filter, "*.EXT" patterns; "All Files" when there are none.
std::vector<platform::FileTypeFilter> type_list(const std::vector<FileFilter>& filters) {
  if (filters.empty()) return {{"All Files", {"*.*"}}};
  std::vector<platform::FileTypeFilter> out;
  // A filter named "CSV" with "csv" and "txt" gives one entry with the patterns "*.csv" and
  // "*.txt". A filter without extensions keeps its entry, with no patterns.
  for (const auto& f : filters) {
    platform::FileTypeFilter entry{f.name, {}};
    for (const auto& ext : f.extensions) entry.patterns.push_back("*." + ext);
    out.push_back(std::move(entry));
  }
  return out;
}

// The options object of the call, with errors in the bridge's argument form.
Result<Json> options_of(const bridge::Invocation& call) {
  auto options = bridge::optional_arg<Json>(call, "options");
  if (!options) return options.error();
  // A call without options reads like one with an empty object, so every member takes its default.
  if (!*options) return Json::object();
  if (!(*options)->is_object())
    return Error{bridge::invalid_args_text(call.command, "options",
                                           bridge::type_error(**options, "a map").text)};
  return std::move(**options);
}

Error options_error(const bridge::Invocation& call, const Error& e) {
  return Error{bridge::invalid_args_text(call.command, "options", e.text)};
}

// "inventory.csv" sets only the name; "exports/inventory.csv" sets the folder to the absolute path
// of "exports" and the name to "inventory.csv". An empty suggestion leaves the request untouched.
void split_suggestion(const std::string& suggested, platform::SaveRequest& request) {
  if (suggested.empty()) return;
  const std::filesystem::path p = platform::path_from_utf8(suggested).make_preferred();
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(p, ec);
  // Asked of the disk because the text alone cannot tell a folder "exports" from a file to be
  // called "exports". If it does not exist, it is taken as a name.
  if (!ec && std::filesystem::is_directory(absolute, ec)) {
    request.folder = absolute;
    return;
  }
  if (p.has_parent_path()) request.folder = std::filesystem::absolute(p.parent_path(), ec);
  // A folder that cannot be made absolute is dropped, but the name is still offered.
  if (ec) request.folder.reset();
  // A suggestion ending in a separator has no last component: "exports/" for a folder that does
  // not exist gives a starting folder and no name.
  if (p.has_filename()) request.file_name = platform::utf8_of(p.filename());
}

}  // namespace

Result<platform::SaveRequest> read_save_request(const bridge::Invocation& call) {
  auto options = options_of(call);
  if (!options) return options.error();
  auto suggested = member<std::string>(*options, "suggestedPath");
  if (!suggested) return options_error(call, suggested.error());
  auto filters = read_filters(*options);
  if (!filters) return options_error(call, filters.error());
  auto title = member<std::string>(*options, "title");
  if (!title) return options_error(call, title.error());

  platform::SaveRequest request;
  split_suggestion(suggested->value_or(""), request);
  request.filters = type_list(*filters);
  // Taken from the page's filters, not from request.filters, which holds "*.*" when the page sent
  // none. In that case, or when the first filter has no extensions, the default stays unset.
  if (!filters->empty() && !filters->front().extensions.empty())
    request.default_extension = filters->front().extensions.front();
  request.title = std::move(*title);
  return request;
}

Result<platform::OpenRequest> read_open_request(const bridge::Invocation& call) {
  auto options = options_of(call);
  if (!options) return options.error();
  auto title = member<std::string>(*options, "title");
  if (!title) return options_error(call, title.error());
  auto filters = read_filters(*options);
  if (!filters) return options_error(call, filters.error());
  auto multiple = member<bool>(*options, "multiple");
  if (!multiple) return options_error(call, multiple.error());
  auto directory = member<bool>(*options, "directory");
  if (!directory) return options_error(call, directory.error());

  // Both flags count as false when left out. The title stays optional, so the presenter can tell a
  // missing title from an empty one.
  return platform::OpenRequest{std::move(*title), type_list(*filters), multiple->value_or(false),
                     directory->value_or(false)};
}

}  // namespace flipledger::dialog
