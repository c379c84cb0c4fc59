/*
 * Checks what the host is built from before any window exists: the key for bridge calls and its
 * encoding, the application configuration, and the list of operations a page may call. Each test
 * calls a builder or a lookup and compares the result with expected values, so a changed title,
 * window size or permission count has to be repeated here. The tests share no state and can run in
 * any order. Results that may carry an error are tested with ASSERT first, because later lines
 * dereference them.
 */
#include <array>
#include <cstdint>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "app_settings.h"
#include "call_key.h"
#include "permissions.h"
#include "z85.h"

namespace flipledger {
namespace {

using bridge::Json;

// Four bytes, read as one big-endian number, become five base-85 digits, so eight bytes give ten
// characters.
TEST(Z85, EncodesTheReferenceVector) {
  const std::array<std::uint8_t, 8> bytes = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(bytes), "HelloWorld");
  const std::array<std::uint8_t, 4> extremes = {0xFF, 0xFF, 0xFF, 0xFF};
  // 0xFFFFFFFF is 4294967295, whose base-85 digits are 82, 23, 54, 12 and 0; in the alphabet of
  // the next test those are %, n, S, c and 0.
  EXPECT_EQ(z85_encode(extremes), "%nSc0");
  EXPECT_EQ(z85_encode(std::array<std::uint8_t, 4>{}), "00000");
}

TEST(CallKey, IsTwentyZ85CharactersAndDiffersPerDraw) {
  const std::string alphabet =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  auto a = draw_call_key();
  auto b = draw_call_key();
  ASSERT_TRUE(a && b);
  // Twenty characters are what Z85 makes of 16 bytes.
  EXPECT_EQ(a->size(), 20u);
  EXPECT_EQ(a->find_first_not_of(alphabet), std::string::npos);
  EXPECT_NE(*a, *b);
}

TEST(AppConfig, HoldsTheApplicationsIdentityWindowAndSettings) {
  auto config = build_app_config();
  ASSERT_TRUE(config) << config.error().text;
  const Identity& id = config->identity;
  EXPECT_EQ(id.product_name, "Flipledger");
  EXPECT_EQ(id.version_text, FLIPLEDGER_TEST_VERSION);
  EXPECT_EQ(id.identifier, "com.quorvex.flipledger");
  EXPECT_EQ(id.package_name, "flipledger");
  EXPECT_EQ(id.description, "Inventory tracker for eBay and Facebook Marketplace reselling");
  EXPECT_EQ(id.authors, "");

  ASSERT_EQ(config->windows.size(), 1u);
  const WindowDescription& w = config->windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.page, "index.html");
  EXPECT_EQ(w.title, "Flipledger");
  EXPECT_EQ(w.width, 1100);
  EXPECT_EQ(w.height, 780);
  EXPECT_EQ(w.min_width, 700);
  EXPECT_EQ(w.min_height, 500);
  // One OR covers the group, so a single set field fails the check, though the message does not
  // name it.
  EXPECT_FALSE(w.max_width || w.max_height || w.x || w.y || w.center);
  EXPECT_TRUE(w.create_at_startup && w.resizable && w.maximizable && w.minimizable && w.closable);
  EXPECT_TRUE(w.visible && w.focus && w.focusable && w.decorations && w.shadow);
  EXPECT_FALSE(w.fullscreen || w.maximized || w.transparent || w.always_on_top ||
               w.always_on_bottom || w.visible_on_all_workspaces || w.content_protected ||
               w.skip_taskbar || w.zoom_hotkeys || w.private_browsing || w.browser_extensions ||
               w.https_scheme);
  EXPECT_TRUE(w.host_takes_dropped_files && w.scripts_enabled && w.general_autofill);
  EXPECT_FALSE(w.theme || w.user_agent || w.proxy_url || w.browser_args || w.background_color ||
               w.profile_folder);

  // Vectors compare element by element, so the order of the icons counts as well.
  EXPECT_EQ(config->icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                      "icons/128x128@2x.png", "icons/icon.icns",
                                                      "icons/icon.ico"}));
  EXPECT_FALSE(config->security.content_security_policy);
  EXPECT_FALSE(config->security.freeze_prototype || config->security.isolation_frame ||
               config->security.local_file_protocol);
  EXPECT_TRUE(config->security.extra_response_headers.empty());
  EXPECT_EQ(config->bridge_global, "hostBridge");
  // The entry first; the files it loads follow (their contents: page_server_test).
  ASSERT_FALSE(config->pages.empty());
  EXPECT_EQ(config->pages[0].key, "/index.html");

  const Json& updater = config->service_settings.at("updater");
  EXPECT_EQ(updater.at("endpoints"), Json::array({FLIPLEDGER_TEST_UPDATER_ENDPOINT}));
  EXPECT_EQ(updater.at("pubkey"), FLIPLEDGER_TEST_UPDATER_PUBKEY);
}

// Each case is turned down with one exact text. A single endpoint without https is enough to
// refuse the whole list, and the install mode is case-sensitive: `Passive` fails although
// `passive` is among the expected names.
TEST(AppConfig, RejectsUpdaterSettingsTheUpdaterCannotWorkWith) {
  const std::string insecure =
      "The configured updater endpoint must use a secure protocol like `https`.";
  struct Case {
    const char* what;
    Json settings;
    std::string text;
  } cases[] = {
      {"plain http", {{"endpoints", {"http://127.0.0.1:8080/latest.json"}}, {"pubkey", "k"}}, insecure},
      {"one of several",
       {{"endpoints", {"https://a.test/x", "ftp://b.test/y"}}, {"pubkey", "k"}}, insecure},
      {"no pubkey", {{"endpoints", {"https://a.test/x"}}}, "missing field `pubkey`"},
      {"bad mode", {{"pubkey", "k"}, {"windows", {{"installMode", "Passive"}}}},
       "unknown variant `Passive`, expected one of `basicUi`, `quiet`, `passive`"},
  };
  for (const auto& c : cases) {
    auto config = make_app_config(c.settings);
    ASSERT_FALSE(config) << c.what;
    EXPECT_EQ(config.error().text, c.text) << c.what;
  }
  // The insecure transport is a deliberate choice of test builds.
  EXPECT_TRUE(make_app_config({{"endpoints", {"http://127.0.0.1:8080/latest.json"}},
                               {"pubkey", "k"},
                               {"dangerousInsecureTransportProtocol", true}}));
}

TEST(Permissions, ListsEveryFacilityAndGroupForTheMainWindow) {
  const auto entries = resolved_permissions();
  std::map<std::string, int> per_facility;
  std::set<std::string> names;
  for (const auto& e : entries) {
    EXPECT_EQ(e.window, "main") << e.operation;
    EXPECT_TRUE(e.local_only) << e.operation;
    // insert reports false for a name that is already in the set, so a duplicate fails here with
    // its name.
    EXPECT_TRUE(names.insert(e.operation).second) << "twice: " << e.operation;
    // Counts by the part before the first dot: `store.load` adds one to `store`.
    ++per_facility[e.operation.substr(0, e.operation.find('.'))];
  }
  // Whole maps are compared, so an extra facility fails just as a missing one does. The counts add
  // up to 119 operations, and a new one must raise its number here.
  const std::map<std::string, int> expected = {
      {"store", 14}, {"dialog", 3}, {"fs", 2},     {"updater", 4}, {"process", 1},
      {"handle", 1}, {"app", 8},    {"event", 4},  {"image", 5},   {"menu", 22},
      {"path", 8},   {"tray", 12},  {"webview", 4}, {"window", 28}, {"backup", 3}};
  EXPECT_EQ(per_facility, expected);
  for (const char* op : {"store.load", "store.save", "dialog.message", "dialog.saveFile",
                         "fs.writeText", "fs.readText", "updater.install", "process.restart",
                         "handle.close", "backup.restore"})
    EXPECT_TRUE(names.count(op)) << op;
}

TEST(Permissions, AllowsOnlyListedOperationsFromTheMainWindowsOwnPage) {
  const PermissionList list(resolved_permissions());
  EXPECT_TRUE(list.allows("dialog.open", "main", true));
  // Names are matched whole, one entry per operation: `process.restart` on the list does not open
  // up `process.exit`, nor does `fs.readText` cover `fs.readTextFile`.
  EXPECT_FALSE(list.allows("process.exit", "main", true));
  EXPECT_FALSE(list.allows("fs.readTextFile", "main", true));
  EXPECT_FALSE(list.allows("dialog.open", "other", true));
  // The same call as the first one, but with the local flag off: a local_only entry then refuses
  // it.
  EXPECT_FALSE(list.allows("dialog.open", "main", false));
  EXPECT_EQ(not_allowed_text("process.exit"), "Command process.exit not allowed by ACL");

  // This entry has a trailing star and local_only false: `pop*` takes in `popup-1` but not `main`,
  // and a page that is not local may use it.
  const PermissionList patterned({{"x.y", "pop*", false}});
  EXPECT_TRUE(patterned.allows("x.y", "popup-1", false));
  EXPECT_FALSE(patterned.allows("x.y", "main", false));
}

}  // namespace
}  // namespace flipledger
