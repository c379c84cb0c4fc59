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
#include "dialog/dialog_presenter.h"
#include "result.h"

namespace flipledger::dialog {

// Splits `suggestedPath` into starting folder and offered name: an existing folder is only a
// starting folder; anything else gives its folder part (when it has one) and its last component.
// A relative suggestion is taken from the process's current folder.
Result<SaveRequest> read_save_request(const bridge::Invocation& call);

Result<OpenRequest> read_open_request(const bridge::Invocation& call);

// The chosen file with ".EXT" appended when its name has no extension.
std::filesystem::path with_default_extension(std::filesystem::path chosen,
                                             const std::optional<std::string>& extension);

}  // namespace flipledger::dialog
