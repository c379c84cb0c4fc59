#pragma once
// The application's whole configuration, compiled into the program: identity, the window,
// icons, the embedded pages, security settings, service settings and the permission list.
// Nothing is read from a file at run time.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bridge/payload.h"
#include "page_table.h"
#include "permissions.h"
#include "result.h"

namespace flipledger {

struct Identity {
  std::string product_name;  // window title, default title of message boxes
  std::string version_text;  // "1.0.1", a semantic version
  std::string identifier;    // reverse-domain name; names the per-user data folders
  std::string package_name;
  std::string description;
  std::string authors;
};

// One window the application may create. The defaults are the values of every member the
// application does not set.
struct WindowDescription {
  std::string label = "main";
  std::string page = "index.html";  // inside the application, not an outside address
  std::string title;
  double width = 800, height = 600;  // of the content area
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<double> x, y;  // none: the system places the window
  bool center = false;
  bool create_at_startup = true;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool fullscreen = false, maximized = false;
  bool visible = true, focus = true, focusable = true;
  bool decorations = true, shadow = true;
  bool transparent = false, always_on_top = false, always_on_bottom = false;
  bool visible_on_all_workspaces = false, content_protected = false, skip_taskbar = false;
  std::optional<std::string> theme;  // none: follows the system's light or dark setting
  bool host_takes_dropped_files = true;  // the web view does not open dropped files
  bool zoom_hotkeys = false;             // keyboard and Ctrl + wheel zoom
  bool private_browsing = false;         // the profile is persistent
  bool scripts_enabled = true;
  bool browser_extensions = false;
  bool general_autofill = true;
  bool https_scheme = false;  // the page origin's scheme is not asked to be https
  std::optional<std::string> user_agent, proxy_url, browser_args, background_color;
  std::optional<std::string> profile_folder;  // none: derived from the identifier
};

struct SecuritySettings {
  std::optional<std::string> content_security_policy;  // none: no header, page not rewritten
  bool freeze_prototype = false;
  std::vector<std::pair<std::string, std::string>> extra_response_headers;
  bool isolation_frame = false;  // calls go straight from the page to the host
  bool local_file_protocol = false;
  std::vector<std::string> local_file_protocol_scope;
};

struct AppConfig {
  Identity identity;
  std::vector<WindowDescription> windows;
  std::vector<std::string> icons;  // in this order
  std::string page_source;         // relative to the host's project folder
  std::span<const EmbeddedPage> pages;
  SecuritySettings security;
  std::string bridge_global;  // the name the bridge object takes in the page
  bridge::Json service_settings;  // {"updater": {...}}; the other services use defaults
  std::vector<PermissionEntry> permissions;
};

}  // namespace flipledger
