#pragma once
// The desktop's event loop on the process's main thread.

#include <functional>
#include <string>

#include "result.h"

namespace flipledger::platform {

// Connects to the display. Fails (and shows nothing) when there is none. `program_class` names
// the program to the desktop (the windows' class and application id), which matches it with
// its menu entry: the reverse-domain identifier the entry's file is named after.
// `display_name` is the name people read, where the desktop shows one (dialogs without a title
// of their own among them).
Result<void> init_desktop(const std::string& program_class, const std::string& display_name);

// Runs the event loop until quit_main_loop() is called.
void run_main_loop();
void quit_main_loop();

// Calls `handler` on the main thread when the process is asked to end (SIGTERM, SIGINT, SIGHUP).
void on_termination_request(std::function<void()> handler);

// Runs a task on the main thread, from any thread. Tasks run one after another in the order
// they were posted; a task posted from the main thread runs later, never inside the caller.
void post_to_main(std::function<void()> task);

}  // namespace flipledger::platform
