#pragma once
// The scripts the host runs in the page's top frame before the page's own script.

#include <string>
#include <vector>

namespace flipledger::page_scripts {

// Values written into the scripts when they are prepared at start-up.
struct Values {
  std::string os_name;                // "linux"
  std::string call_key;               // the per-launch call key
  std::string call_origin;            // where calls are POSTed
  std::string channel_fetch_command;  // the internal operation that fetches large channel messages
};

// Every script in the order it must run: the marker and the internal object, the call
// transport, the window and web view labels, the bridge core, then the services' own scripts
// (in registration order, empty ones skipped), then hostBridge's general part and its
// facilities dialog, fs, process, store and updater.
std::vector<std::string> assemble(const Values& values, const std::vector<std::string>& service_scripts);

}  // namespace flipledger::page_scripts
