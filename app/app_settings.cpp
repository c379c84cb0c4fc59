/*
 * Assembles the record the application starts from: identity, one window, icons, embedded pages,
 * updater settings and permissions. make_app_config fills it around the settings it is handed and
 * returns an error as soon as a check fails, so a caller gets a complete record or none.
 * build_app_config does the same with the settings compiled in.
 */
#include "app_settings.h"

#include "build_settings.h"
#include "semver.h"
#include "updater_config.h"

namespace flipledger {

namespace {

WindowDescription main_window(const std::string& title) {
  WindowDescription w;
  w.label = "main";
  w.page = "index.html";
  w.title = title;
  w.width = 1100;
  w.height = 780;
  w.min_width = 700;
  w.min_height = 500;
  return w;
}

}  // namespace

Identity app_identity() {
  return {
      .product_name = "Flipledger",
      .version_text = build::version(),
      .identifier = "com.quorvex.flipledger",
      .package_name = "flipledger",
      .description = "Inventory tracker for eBay and Facebook Marketplace reselling",
      .authors = "",
  };
}

Result<AppConfig> make_app_config(bridge::Json updater_settings) {
  AppConfig config;
  config.identity = app_identity();
  // The parsed version is dropped and only its text is kept; parsing here turns a malformed build
  // version into an error.
  if (auto version = update::SemVer::parse(config.identity.version_text); !version) return version.error();

  config.windows.push_back(main_window(config.identity.product_name));
  config.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                  "icons/icon.icns", "icons/icon.ico"};
  config.page_source = "../src";
  config.pages = embedded_pages();
  config.bridge_global = "hostBridge";

  // A configuration the updater cannot work with keeps the application from starting.
  if (auto checked = update::UpdaterConfig::from_json(updater_settings); !checked)
    return checked.error();
  // Moved last, because the check above still reads the same object.
  config.service_settings = {{"updater", std::move(updater_settings)}};
  config.permissions = resolved_permissions();
  return config;
}

Result<AppConfig> build_app_config() { return make_app_config(compiled_updater_settings()); }

}  // namespace flipledger
