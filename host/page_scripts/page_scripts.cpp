/*
 * Turns embedded script templates and service scripts into one ordered list. Each template is
 * copied and has its placeholders filled from Values, while service scripts are taken as they
 * stand. List position is all that expresses run order here, so moving a push changes what has
 * already run when a script starts.
 */
#include "page_scripts/page_scripts.h"

#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace flipledger::page_scripts {
namespace embedded {
extern const std::string_view k_marker, k_transport, k_labels, k_core, k_bridge, k_dialog, k_fs,
    k_process, k_store, k_updater, k_backup;
}

namespace {

// Placeholders stand where a JavaScript string literal belongs; they are replaced by the value
// written as a JSON string, so no value can break out of its literal.
std::string fill(std::string_view script, const Values& values) {
  const std::pair<std::string_view, const std::string*> placeholders[] = {
      {"__FLIPLEDGER_OS_NAME__", &values.os_name},
      {"__FLIPLEDGER_CALL_KEY__", &values.call_key},
      {"__FLIPLEDGER_CALL_ORIGIN__", &values.call_origin},
      {"__FLIPLEDGER_CHANNEL_FETCH__", &values.channel_fetch_command},
  };
  std::string out(script);
  for (const auto& [name, value] : placeholders) {
    // dump adds the quotes and escapes, so linux becomes a 7-character literal; text that is not
    // valid UTF-8 makes it throw.
    const std::string literal = nlohmann::json(*value).dump();
    // The search resumes after the inserted literal, so a value containing its own placeholder
    // name cannot loop forever.
    for (auto at = out.find(name); at != std::string::npos; at = out.find(name, at + literal.size()))
      out.replace(at, name.size(), literal);
  }
  return out;
}

}  // namespace

std::vector<std::string> assemble(const Values& values, const std::vector<std::string>& service_scripts) {
  using namespace embedded;
  std::vector<std::string> scripts;
  for (std::string_view s : {k_marker, k_transport, k_labels, k_core}) scripts.push_back(fill(s, values));
  for (const std::string& s : service_scripts)
    if (!s.empty()) scripts.push_back(s);
  for (std::string_view s : {k_bridge, k_dialog, k_fs, k_process, k_store, k_updater, k_backup})
    scripts.push_back(fill(s, values));
  return scripts;
}

}  // namespace flipledger::page_scripts
