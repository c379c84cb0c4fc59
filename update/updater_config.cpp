/*
 * Builds an UpdaterConfig from the settings object and stops at the first problem it meets. The
 * flags are read first, then the endpoints, the key and the Windows section, and absent optional
 * fields keep the struct's defaults. Endpoints are stored in parse_url's normalised form, which is
 * the text whose placeholders are filled in at each check.
 */
#include "updater_config.h"

#include "json_fields.h"
#include "url.h"

namespace flipledger::update {

namespace {

using bridge::Json;

// The match is exact and case-sensitive; other text is an error, not a fallback to the default
// mode.
Result<InstallMode> read_install_mode(const std::string& text) {
  if (text == "basicUi") return InstallMode::basic_ui;
  if (text == "quiet") return InstallMode::quiet;
  if (text == "passive") return InstallMode::passive;
  return Error{"unknown variant `" + text + "`, expected one of `basicUi`, `quiet`, `passive`"};
}

Result<WindowsInstallConfig> read_windows(const Json& object) {
  if (auto is_object = expect_object(object); !is_object) return is_object.error();
  WindowsInstallConfig windows;
  auto args = optional_field<std::vector<std::string>>(object, "installerArgs");
  if (!args) return args.error();
  // Two layers are unwrapped: the outer one tells whether reading succeeded, the inner one whether
  // the field was there.
  if (*args) windows.installer_args = std::move(**args);
  auto mode = optional_field<std::string>(object, "installMode");
  if (!mode) return mode.error();
  if (*mode) {
    auto parsed = read_install_mode(**mode);
    if (!parsed) return parsed.error();
    windows.install_mode = *parsed;
  }
  return windows;
}

// An absent key leaves `flag` untouched, so the caller's default stands.
Result<void> read_flag(const Json& object, const char* key, bool& flag) {
  auto value = optional_field<bool>(object, key);
  if (!value) return value.error();
  if (*value) flag = **value;
  return {};
}

}  // namespace

Result<UpdaterConfig> UpdaterConfig::from_json(const Json& settings) {
  if (auto is_object = expect_object(settings); !is_object) return is_object.error();
  UpdaterConfig config;
  // Pairs each key with a pointer into `config`, so read_flag writes straight into the matching
  // member.
  for (auto [key, flag] : {
           std::pair{"dangerousInsecureTransportProtocol", &config.dangerous_insecure_transport_protocol},
           std::pair{"dangerousAcceptInvalidCerts", &config.dangerous_accept_invalid_certs},
           std::pair{"dangerousAcceptInvalidHostnames", &config.dangerous_accept_invalid_hostnames},
       }) {
    if (auto read = read_flag(settings, key, *flag); !read) return read.error();
  }

  auto endpoints = optional_field<std::vector<std::string>>(settings, "endpoints");
  if (!endpoints) return endpoints.error();
  bool all_https = true;
  // A missing list counts as an empty one and is accepted here; check_for_update reports it when a
  // check is made.
  for (const std::string& text : endpoints->value_or(std::vector<std::string>{})) {
    auto url = parse_url(text);
    if (!url) return url.error();
    all_https = all_https && url->scheme == "https";
    config.endpoints.push_back(std::move(url->text));
  }

  auto pubkey = required_field<std::string>(settings, "pubkey");
  if (!pubkey) return pubkey.error();
  config.pubkey = std::move(*pubkey);

  // An explicit null is treated like a missing section and leaves `windows` empty.
  if (auto it = settings.find("windows"); it != settings.end() && !it->is_null()) {
    auto windows = read_windows(*it);
    if (!windows) return windows.error();
    config.windows = std::move(*windows);
  }

  // Checked once the whole object has been read, as a rule about the settings as a whole.
  if (!all_https && !config.dangerous_insecure_transport_protocol)
    return Error{"The configured updater endpoint must use a secure protocol like `https`."};
  return config;
}

}  // namespace flipledger::update
