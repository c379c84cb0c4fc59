/*
 * Checks how UpdaterConfig::from_json turns settings into a configuration or into an exact error
 * text. The first test covers defaults and values that are read, the second the settings that must
 * be refused. No network is involved: the addresses are only parsed and judged by their scheme.
 */
#include "updater_config.h"

#include <gtest/gtest.h>

namespace flipledger::update {
namespace {

using bridge::Json;

TEST(UpdaterConfig, ReadsDefaultsAndValues) {
  // The pubkey is the only member that has to be present, and a member the updater doesn't know is
  // ignored rather than refused.
  auto minimal = UpdaterConfig::from_json(Json::parse(R"({"pubkey": "KEY", "unknown": 1})"));
  ASSERT_TRUE(minimal) << minimal.error().text;
  EXPECT_FALSE(minimal->dangerous_insecure_transport_protocol);
  EXPECT_FALSE(minimal->dangerous_accept_invalid_certs);
  EXPECT_FALSE(minimal->dangerous_accept_invalid_hostnames);
  EXPECT_TRUE(minimal->endpoints.empty());
  EXPECT_EQ(minimal->pubkey, "KEY");
  EXPECT_FALSE(minimal->windows);

  // The second endpoint is plain http and passes only because the insecure-transport member is
  // true. It also shows that an address may still hold its {{target}} placeholder when the
  // configuration is read.
  auto full = UpdaterConfig::from_json(Json::parse(R"({
    "endpoints": ["https://updates.example/latest.json", "http://127.0.0.1:8080/{{target}}"],
    "dangerousInsecureTransportProtocol": true,
    "dangerousAcceptInvalidCerts": true,
    "dangerousAcceptInvalidHostnames": true,
    "pubkey": "KEY",
    "windows": {"installerArgs": ["/D=x"], "installMode": "quiet"}
  })"));
  ASSERT_TRUE(full) << full.error().text;
  EXPECT_EQ(full->endpoints, (std::vector<std::string>{"https://updates.example/latest.json",
                                                        "http://127.0.0.1:8080/{{target}}"}));
  EXPECT_TRUE(full->dangerous_accept_invalid_certs);
  EXPECT_TRUE(full->dangerous_accept_invalid_hostnames);
  ASSERT_TRUE(full->windows);
  EXPECT_EQ(full->windows->installer_args, std::vector<std::string>{"/D=x"});
  EXPECT_EQ(full->windows->install_mode, InstallMode::quiet);

  // An empty "windows" object is not the same as none: the section is then present with passive
  // mode and no arguments, while the minimal configuration above has no section at all.
  auto windows_defaults = UpdaterConfig::from_json(Json::parse(R"({"pubkey": "K", "windows": {}})"));
  ASSERT_TRUE(windows_defaults);
  ASSERT_TRUE(windows_defaults->windows);
  EXPECT_EQ(windows_defaults->windows->install_mode, InstallMode::passive);
  EXPECT_TRUE(windows_defaults->windows->installer_args.empty());
}

// One unacceptable endpoint is enough to refuse the whole list, as the https and ftp pair shows.
// Install modes are matched with their case, so "Passive" is unknown, and values are not
// converted: "yes" is no boolean and 5 is no string.
TEST(UpdaterConfig, RejectsAtStartUp) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"endpoints": ["http://updates.example/x"], "pubkey": "K"})",
       "The configured updater endpoint must use a secure protocol like `https`."},
      {R"({"endpoints": ["https://a.example/x", "ftp://b.example/x"], "pubkey": "K"})",
       "The configured updater endpoint must use a secure protocol like `https`."},
      {R"({"endpoints": ["https://a.example/x"]})", "missing field `pubkey`"},
      {R"({"pubkey": "K", "windows": {"installMode": "x"}})",
       "unknown variant `x`, expected one of `basicUi`, `quiet`, `passive`"},
      {R"({"pubkey": "K", "windows": {"installMode": "Passive"}})",
       "unknown variant `Passive`, expected one of `basicUi`, `quiet`, `passive`"},
      {R"({"pubkey": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"pubkey": "K", "dangerousAcceptInvalidCerts": "yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"pubkey": "K", "endpoints": "https://a.example/x"})",
       "invalid type: string \"https://a.example/x\", expected a sequence"},
      {R"({"pubkey": "K", "endpoints": ["not a url"]})", "Bad scheme"},
      {R"({"pubkey": "K", "windows": {"installerArgs": [1]}})",
       "invalid type: integer `1`, expected a string"},
      {R"([])", "invalid type: sequence, expected a map"},
  };
  for (const auto& c : cases) {
    // Every row is well-formed JSON, so the error compared below comes from from_json and not from
    // the parser.
    auto config = UpdaterConfig::from_json(Json::parse(c.json));
    // Stops the test if a configuration is accepted, because there would be no error to read on
    // the next line.
    ASSERT_FALSE(config) << c.json;
    EXPECT_EQ(config.error().text, c.error) << c.json;
  }
}

}  // namespace
}  // namespace flipledger::update
