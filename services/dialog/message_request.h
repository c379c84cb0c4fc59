#pragma once
// Reading a dialog.message call: {"message": TEXT, "title": TEXT, "kind": TEXT, "buttons": SET}.
//
// `title` defaults to "Flipledger". `kind` is "info", "warning" or "error" in any case; any
// other text, or none, is info. `buttons` is one of
//   "Ok" | "OkCancel" | "YesNo" | "YesNoCancel"           (answers "Ok", "Cancel", "Yes", "No")
//   {"OkCustom": "Close"}                                  one button with that label
//   {"OkCancelCustom": ["Keep", "Discard"]}                labels for OK and Cancel
//   {"YesNoCancelCustom": ["Save", "Don't save", "Back"]}  labels for Yes, No and Cancel
// and defaults to "Ok". A custom button answers its own label.

#include "bridge/invocation.h"
#include "platform/dialogs.h"
#include "result.h"

namespace flipledger::dialog {

inline constexpr const char* kDefaultMessageTitle = "Flipledger";

Result<platform::MessageRequest> read_message_request(const bridge::Invocation& call);

}  // namespace flipledger::dialog
