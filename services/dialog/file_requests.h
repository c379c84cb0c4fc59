#pragma once
// Reading dialog.saveFile and dialog.open calls into the requests the native dialogs show.
//
// dialog.saveFile: {"options": {"suggestedPath": "inventory-2026-01-31.csv",
//                               "filters": [{"name": "CSV", "extensions": ["csv"]}],
//                               "title": "Export"}}   (every member optional)
// dialog.open:     {"options": {"title": …, "filters": […], "multiple": false, "directory": false}}

#include <filesystem>
#include <optional>
#include <string>

#include "bridge/invocation.h"
#include "platform/dialogs.h"
#include "result.h"

namespace flipledger::dialog {

// Splits `suggestedPath` into starting folder and offered name: an existing folder is only a
// starting folder; anything else gives its folder part (when it has one) and its last component.
// A relative suggestion is taken from the process's current folder.
Result<platform::SaveRequest> read_save_request(const bridge::Invocation& call);

Result<platform::OpenRequest> read_open_request(const bridge::Invocation& call);

}  // namespace flipledger::dialog
