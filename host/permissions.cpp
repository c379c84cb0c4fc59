/*
 * Decides whether a window may call an operation. resolved_permissions spells out the grants as a
 * flat list, PermissionList groups such a list by operation name, and allows looks the name up and
 * accepts the call if one grant fits both the caller's origin and its window label. Refusal is the
 * default: a name without an entry is denied. The map is filled in the constructor and only read
 * afterwards.
 */
#include "permissions.h"

#include <initializer_list>

namespace flipledger {

namespace {

bool glob_match(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern[0] == '*') {
    // The star tries swallowing 0, 1, 2 and more characters until the rest fits. "ma*" on "main"
    // succeeds at skip 2, where pattern and text are both used up; the bound includes text.size()
    // for that case.
    for (std::size_t skip = 0; skip <= text.size(); ++skip)
      if (glob_match(pattern.substr(1), text.substr(skip))) return true;
    return false;
  }
  // Any other character, "?" included, stands for itself, and case counts.
  return !text.empty() && pattern[0] == text[0] && glob_match(pattern.substr(1), text.substr(1));
}

void grant(std::vector<PermissionEntry>& list, std::string_view facility,
           std::initializer_list<std::string_view> operations) {
  // "fs" with "readText" becomes "fs.readText", granted to the window "main" on the page's own
  // origin only.
  for (auto op : operations)
    list.push_back({std::string(facility) + "." + std::string(op), "main", true});
}

}  // namespace

// An operation left out here, or spelled differently from the name passed to allows, is refused by
// a PermissionList built from this list.
std::vector<PermissionEntry> resolved_permissions() {
  std::vector<PermissionEntry> list;
  // The application's own facilities.
  grant(list, "store",
        {"load", "find", "get", "set", "has", "delete", "clear", "reset", "keys", "values",
         "entries", "length", "reload", "save"});
  grant(list, "dialog", {"message", "open", "saveFile"});
  grant(list, "fs", {"writeText", "readText"});
  grant(list, "updater", {"check", "download", "installDownloaded", "install"});
  grant(list, "process", {"restart"});
  grant(list, "backup", {"list", "restore", "keep"});
  grant(list, "handle", {"close"});
  // The general facilities' default grants.
  grant(list, "app",
        {"name", "version", "identifier", "bundleType", "runtimeVersion",
         "supportsMultipleWindows", "addListener", "removeListener"});
  grant(list, "event", {"emit", "emitTo", "listen", "unlisten"});
  grant(list, "image", {"fromBytes", "fromPath", "fromRgba", "rgba", "size"});
  grant(list, "menu",
        {"create", "createDefault", "append", "prepend", "insert", "remove", "removeAt",
         "items", "get", "text", "setText", "isChecked", "setChecked", "isEnabled",
         "setEnabled", "setIcon", "setShortcut", "popup", "setAsWindowMenu", "setAsAppMenu",
         "setAsHelpMenu", "setAsWindowsMenu"});
  grant(list, "path",
        {"resolveFolder", "resolve", "normalize", "join", "basename", "dirname", "extname",
         "isAbsolute"});
  grant(list, "tray",
        {"create", "find", "remove", "setIcon", "setIconAsTemplate", "setMenu", "setTitle",
         "setTooltip", "setVisible", "setTempFolder", "setShowMenuOnLeftClick",
         "setMenuOnLeftClick"});
  grant(list, "webview", {"list", "position", "size", "toggleDevtools"});
  grant(list, "window",
        {"list", "current", "monitors", "currentMonitor", "primaryMonitor", "monitorFromPoint",
         "cursorPosition", "innerPosition", "outerPosition", "innerSize", "outerSize",
         "scaleFactor", "title", "theme", "isVisible", "isFocused", "isMaximized",
         "isMinimized", "isFullscreen", "isDecorated", "isResizable", "isMaximizable",
         "isMinimizable", "isClosable", "isAlwaysOnTop", "isEnabled", "toggleMaximize",
         "toggleMaximizeFromTitleBar"});
  return list;
}

PermissionList::PermissionList(const std::vector<PermissionEntry>& entries) {
  // Repeated operations add up: a second entry appends a grant, so it can widen access but not
  // narrow it.
  for (const auto& e : entries) grants_[e.operation].push_back({e.window, e.local_only});
}

bool PermissionList::allows(std::string_view operation, std::string_view window,
                            bool from_page_origin) const {
  auto it = grants_.find(operation);
  if (it == grants_.end()) return false;
  // Both conditions must hold in the same grant; the origin of one and the window of another do
  // not combine.
  for (const auto& g : it->second)
    if ((from_page_origin || !g.local_only) && glob_match(g.window, window)) return true;
  return false;
}

std::string not_allowed_text(std::string_view operation) {
  return "Command " + std::string(operation) + " not allowed by ACL";
}

}  // namespace flipledger
