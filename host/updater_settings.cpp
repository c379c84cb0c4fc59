/*
 * Checks the updater's settings field by field and returns the first error found, so the order of
 * the checks decides which message is reported when several fields are wrong. Fields it does not
 * look at are ignored.
 */
#include "updater_settings.h"

#include <string>

#include "bridge/args.h"

namespace flipledger {

namespace {

// Without a colon the scheme is empty, so such an endpoint is refused like any other that is not
// https.
std::string scheme_of(const std::string& url) {
  const auto colon = url.find(':');
  return colon == std::string::npos ? std::string{} : url.substr(0, colon);
}

}  // namespace

Result<void> check_updater_settings(const bridge::Json& settings) {
  using bridge::Json;
  if (!settings.is_object()) return bridge::type_error(settings, "struct UpdaterConfig");

  const auto pubkey = settings.find("pubkey");
  if (pubkey == settings.end()) return Error{"missing field `pubkey`"};
  if (!pubkey->is_string()) return bridge::type_error(*pubkey, "a string");

  // Read before the endpoints, since it decides whether their scheme is checked. An absent flag
  // means false; a null one is a type error.
  bool insecure_allowed = false;
  if (auto flag = settings.find("dangerousInsecureTransportProtocol"); flag != settings.end()) {
    if (!flag->is_boolean()) return bridge::type_error(*flag, "a boolean");
    insecure_allowed = flag->get<bool>();
  }

  // Null counts as absent here, unlike a null "installMode" inside it, which is a type error.
  if (auto windows = settings.find("windows"); windows != settings.end() && !windows->is_null()) {
    if (!windows->is_object()) return bridge::type_error(*windows, "struct WindowsConfig");
    if (auto mode = windows->find("installMode"); mode != windows->end()) {
      if (!mode->is_string()) return bridge::type_error(*mode, "a string");
      const auto text = mode->get<std::string>();
      if (text != "basicUi" && text != "quiet" && text != "passive")
        return Error{"unknown variant `" + text + "`, expected one of `basicUi`, `quiet`, `passive`"};
    }
  }

  // Absent or empty endpoints pass; entries must be strings even when insecure transport is
  // allowed.
  if (auto endpoints = settings.find("endpoints"); endpoints != settings.end()) {
    if (!endpoints->is_array()) return bridge::type_error(*endpoints, "a sequence");
    for (const Json& endpoint : *endpoints) {
      if (!endpoint.is_string()) return bridge::type_error(endpoint, "a string");
      if (!insecure_allowed && scheme_of(endpoint.get<std::string>()) != "https")
        return Error{"The configured updater endpoint must use a secure protocol like `https`."};
    }
  }
  return {};
}

}  // namespace flipledger
