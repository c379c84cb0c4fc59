#pragma once
// The desktop's light or dark preference, handed to GTK and so to the web view's
// prefers-color-scheme.

namespace flipledger::platform {

// Follows the desktop's color-scheme setting (the settings portal, else GNOME's setting) while
// the program runs, by GTK's dark-theme preference. A GTK_THEME the user set decides alone.
// Call on the main thread after GTK is set up.
void follow_desktop_color_scheme();

}  // namespace flipledger::platform
