#pragma once
// The native dialogs the platform offers: Save As, open and message boxes. The requests arrive
// fully resolved (starting folder, offered name, type patterns, button labels); the native side
// only shows them and reports what the user did.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace flipledger::platform {

// One entry of a dialog's file-type list: "CSV" with the patterns {"*.csv"}.
struct FileTypeFilter {
  std::string label;
  std::vector<std::string> patterns;
  bool operator==(const FileTypeFilter&) const = default;
};

struct SaveRequest {
  std::optional<std::filesystem::path> folder;   // starting folder, absolute
  std::optional<std::string> file_name;          // the name offered in the name box
  std::vector<FileTypeFilter> filters;           // never empty
  std::optional<std::string> default_extension;  // "csv": appended to a name typed without one
  std::optional<std::string> title;              // none: the system's own title
  bool operator==(const SaveRequest&) const = default;
};

struct OpenRequest {
  std::optional<std::string> title;
  std::vector<FileTypeFilter> filters;  // never empty
  bool multiple = false;                // several files may be chosen
  bool directory = false;               // folders are chosen instead of files
  bool operator==(const OpenRequest&) const = default;
};

enum class MessageKind { Info, Warning, Error };

struct MessageButton {
  std::string label;   // "OK", "Cancel", "Yes", "No" or a custom label
  std::string answer;  // what pressing it answers: "Ok", "Cancel", "Yes", "No" or the label
  bool custom = false;
  bool operator==(const MessageButton&) const = default;
};

struct MessageRequest {
  std::string text;
  std::string title;
  MessageKind kind = MessageKind::Info;
  std::vector<MessageButton> buttons;  // left to right; the first is the default
  bool operator==(const MessageRequest&) const = default;
};

// The chosen file with ".EXT" appended when its name has no extension.
std::filesystem::path with_default_extension(std::filesystem::path chosen,
                                             const std::optional<std::string>& extension);

// The answer of a box closed without a button, or of a box that could not be shown.
inline constexpr const char* kClosedAnswer = "Cancel";

// Every method is called on the main thread, returns at once, and calls its callback exactly
// once, on the main thread, when the dialog has closed. Dialogs are modal to the window.
class DialogPresenter {
 public:
  virtual ~DialogPresenter() = default;

  // The chosen file, or nullopt when the user cancels. The default extension is already
  // appended to a name without one, and the user was asked before an existing file is replaced.
  virtual void show_save(SaveRequest request,
                         std::function<void(std::optional<std::filesystem::path>)> done) = 0;

  // The chosen files or folders; empty when the user cancels.
  virtual void show_open(OpenRequest request,
                         std::function<void(std::vector<std::filesystem::path>)> done) = 0;

  // The answer of the button pressed; kClosedAnswer when the box is closed without one or
  // cannot be shown.
  virtual void show_message(MessageRequest request, std::function<void(std::string)> done) = 0;
};

}  // namespace flipledger::platform
