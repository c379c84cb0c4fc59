#include "platform/win_dialogs.h"

#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/main_loop.h"
#include "platform/wide_text_win.h"

namespace flipledger::platform {
namespace {

using Microsoft::WRL::ComPtr;

// A dialog that cannot be shown answers as the contract says (no choice, "Cancel"); the reason
// goes to the program's error output rather than nowhere.
void report(const char* what, HRESULT result) {
  std::fprintf(stderr, "%s failed (HRESULT 0x%08lX)\n", what, static_cast<unsigned long>(result));
}

// COM for the dialog's thread, released when the thread's dialog is done with it (the dialog's
// own objects are released before, being declared after).
class ComApartment {
 public:
  ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {
    if (FAILED(result_)) report("CoInitializeEx", result_);
  }
  ~ComApartment() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  HRESULT result_;
};

template <class Answer>
struct DialogJob {
  std::function<Answer()> show;
  std::function<void(Answer)> done;
  Answer failed;  // the answer when the dialog cannot run at all

  // The callback leaves with the task, so it is called and destroyed on the main thread.
  void deliver(Answer answer) {
    post_to_main([done = std::move(done), answer = std::move(answer)]() mutable { done(std::move(answer)); });
  }
};

// Shows the dialog on a thread of its own and hands its answer to the main thread. Nothing
// escapes the thread: a failure inside it (memory) answers as a dialog that could not be shown.
template <class Answer>
void on_dialog_thread(std::function<Answer()> show, std::function<void(Answer)> done, Answer failed) {
  auto job = std::make_shared<DialogJob<Answer>>(
      DialogJob<Answer>{std::move(show), std::move(done), std::move(failed)});
  try {
    std::thread([job] {
      try {
        Answer answer = job->failed;
        try {
          ComApartment com;
          answer = job->show();
        } catch (const std::exception& e) {
          std::fprintf(stderr, "dialog failed: %s\n", e.what());
        }
        job->deliver(std::move(answer));
      } catch (const std::exception& e) {
        // No memory even for the way back: the answer is lost, and said so.
        std::fprintf(stderr, "dialog answer lost: %s\n", e.what());
      }
    }).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "no thread for the dialog: %s\n", e.what());
    job->deliver(std::move(job->failed));
  }
}

// The type list in the form the dialog takes; the texts live as long as this object.
class FileTypes {
 public:
  explicit FileTypes(const std::vector<FileTypeFilter>& filters) {
    for (const auto& f : filters) {
      std::wstring patterns;
      for (const auto& p : f.patterns) {
        if (!patterns.empty()) patterns += L';';
        patterns += wide_text(p);
      }
      texts_.emplace_back(wide_text(f.label), std::move(patterns));
    }
    for (const auto& [label, patterns] : texts_) specs_.push_back({label.c_str(), patterns.c_str()});
  }
  HRESULT set_on(IFileDialog& dialog) const {
    if (specs_.empty()) return S_OK;
    return dialog.SetFileTypes(static_cast<UINT>(specs_.size()), specs_.data());
  }

 private:
  std::vector<std::pair<std::wstring, std::wstring>> texts_;
  std::vector<COMDLG_FILTERSPEC> specs_;
};

std::optional<std::filesystem::path> file_system_path(IShellItem& item) {
  PWSTR name = nullptr;
  if (FAILED(item.GetDisplayName(SIGDN_FILESYSPATH, &name)) || !name) return std::nullopt;
  std::filesystem::path path(name);
  CoTaskMemFree(name);
  return path;
}

// Show's answer when the user closed the dialog without a choice.
bool cancelled(HRESULT shown) { return shown == HRESULT_FROM_WIN32(ERROR_CANCELLED); }

std::optional<std::filesystem::path> run_save(HWND owner, const SaveRequest& request) {
  ComPtr<IFileSaveDialog> dialog;
  HRESULT hr = CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog));
  if (FAILED(hr)) {
    report("creating the Save As dialog", hr);
    return std::nullopt;
  }
  // No SetOptions: the defaults ask before an existing file is replaced.
  if (request.default_extension)
    dialog->SetDefaultExtension(wide_text(*request.default_extension).c_str());
  const FileTypes types(request.filters);
  types.set_on(*dialog.Get());
  if (request.folder) {
    // A folder that is gone or names no shell item leaves the dialog where it would start anyway.
    ComPtr<IShellItem> folder;
    if (SUCCEEDED(SHCreateItemFromParsingName(request.folder->c_str(), nullptr, IID_PPV_ARGS(&folder))))
      dialog->SetFolder(folder.Get());
  }
  if (request.file_name) dialog->SetFileName(wide_text(*request.file_name).c_str());
  if (request.title) dialog->SetTitle(wide_text(*request.title).c_str());
  hr = dialog->Show(owner);
  if (FAILED(hr)) {
    if (!cancelled(hr)) report("showing the Save As dialog", hr);
    return std::nullopt;
  }
  ComPtr<IShellItem> chosen;
  hr = dialog->GetResult(&chosen);
  if (FAILED(hr)) {
    report("reading the Save As dialog's choice", hr);
    return std::nullopt;
  }
  return file_system_path(*chosen.Get());
}

std::vector<std::filesystem::path> run_open(HWND owner, const OpenRequest& request) {
  ComPtr<IFileOpenDialog> dialog;
  HRESULT hr = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog));
  if (FAILED(hr)) {
    report("creating the open dialog", hr);
    return {};
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  if (request.multiple) options |= FOS_ALLOWMULTISELECT;
  if (request.directory) options |= FOS_PICKFOLDERS;
  dialog->SetOptions(options);
  // Folders have no types to choose among.
  const FileTypes types(request.directory ? std::vector<FileTypeFilter>{} : request.filters);
  types.set_on(*dialog.Get());
  if (request.title) dialog->SetTitle(wide_text(*request.title).c_str());
  hr = dialog->Show(owner);
  if (FAILED(hr)) {
    if (!cancelled(hr)) report("showing the open dialog", hr);
    return {};
  }
  ComPtr<IShellItemArray> items;
  hr = dialog->GetResults(&items);
  if (FAILED(hr)) {
    report("reading the open dialog's choice", hr);
    return {};
  }
  DWORD count = 0;
  items->GetCount(&count);
  std::vector<std::filesystem::path> paths;
  for (DWORD i = 0; i < count; ++i) {
    ComPtr<IShellItem> item;
    if (FAILED(items->GetItemAt(i, &item))) continue;
    // Only file-system items can be read; the dialog offers no others by default.
    if (auto path = file_system_path(*item.Get())) paths.push_back(std::move(*path));
  }
  return paths;
}

struct CommonButton {
  const char* answer;
  TASKDIALOG_COMMON_BUTTON_FLAGS flag;
  int id;
};
constexpr CommonButton kCommonButtons[] = {
    {"Ok", TDCBF_OK_BUTTON, IDOK},
    {"Cancel", TDCBF_CANCEL_BUTTON, IDCANCEL},
    {"Yes", TDCBF_YES_BUTTON, IDYES},
    {"No", TDCBF_NO_BUTTON, IDNO},
};

const CommonButton* common_button(const MessageButton& button) {
  if (button.custom) return nullptr;
  for (const auto& common : kCommonButtons)
    if (button.answer == common.answer) return &common;
  return nullptr;
}

// Custom buttons' ids, clear of the dialog's own (IDOK to IDCLOSE and the like).
constexpr int kFirstCustomId = 1000;

// A button's text reads "&" as the mark of its access key; the label is shown as written.
std::wstring button_text(const std::string& label) {
  std::wstring text;
  for (wchar_t c : wide_text(label)) {
    if (c == L'&') text += L'&';
    text += c;
  }
  return text;
}

PCWSTR icon_of(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning:
      return TD_WARNING_ICON;
    case MessageKind::Error:
      return TD_ERROR_ICON;
    case MessageKind::Info:
      break;
  }
  return TD_INFORMATION_ICON;
}

using TaskDialogFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// Task dialogs are in version 6 of the common controls, which the program's manifest asks for.
// Looked up rather than imported: a program without that manifest (a tool, a test) loads
// version 5, and with an import of it would not start at all.
TaskDialogFunction task_dialog_function() {
  static const TaskDialogFunction function = [] {
    HMODULE controls = LoadLibraryW(L"comctl32.dll");  // kept loaded for the process
    return controls ? reinterpret_cast<TaskDialogFunction>(
                          reinterpret_cast<void*>(GetProcAddress(controls, "TaskDialogIndirect")))
                    : nullptr;
  }();
  return function;
}

}  // namespace

std::string show_task_dialog(void* owner_window, const MessageRequest& request) {
  const HWND owner = static_cast<HWND>(owner_window);
  const std::wstring title = wide_text(request.title);
  const std::wstring text = wide_text(request.text);
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  // Esc, Alt+F4 and the title bar's close button close it; it grows to hold its text.
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_SIZE_TO_CONTENT;
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon = icon_of(request.kind);
  config.pszContent = text.c_str();

  bool all_common = !request.buttons.empty();
  for (const auto& b : request.buttons) all_common = all_common && common_button(b);
  std::vector<std::wstring> labels;
  std::vector<TASKDIALOG_BUTTON> custom;
  if (all_common) {
    for (const auto& b : request.buttons) config.dwCommonButtons |= common_button(b)->flag;
    if (!request.buttons.empty()) config.nDefaultButton = common_button(request.buttons.front())->id;
  } else {
    for (const auto& b : request.buttons) labels.push_back(button_text(b.label));
    for (size_t i = 0; i < labels.size(); ++i)
      custom.push_back({kFirstCustomId + static_cast<int>(i), labels[i].c_str()});
    config.pButtons = custom.data();
    config.cButtons = static_cast<UINT>(custom.size());
    if (!custom.empty()) config.nDefaultButton = kFirstCustomId;
  }

  const TaskDialogFunction task_dialog = task_dialog_function();
  if (!task_dialog) {
    std::fprintf(stderr, "TaskDialogIndirect is missing: the common controls 6 are not loaded\n");
    return kClosedAnswer;
  }
  int pressed = 0;
  const HRESULT hr = task_dialog(&config, &pressed, nullptr, nullptr);
  if (FAILED(hr)) {
    report("TaskDialogIndirect", hr);
    return kClosedAnswer;
  }

  if (all_common) {
    for (const auto& b : request.buttons)
      if (common_button(b)->id == pressed) return b.answer;
  } else if (pressed >= kFirstCustomId && pressed - kFirstCustomId < static_cast<int>(request.buttons.size())) {
    return request.buttons[static_cast<size_t>(pressed - kFirstCustomId)].answer;
  }
  // IDCANCEL without a Cancel button: Esc, Alt+F4 or the close button.
  return kClosedAnswer;
}

WinDialogPresenter::WinDialogPresenter(std::function<void*()> owner) : owner_(std::move(owner)) {}

void WinDialogPresenter::show_save(SaveRequest request,
                                   std::function<void(std::optional<std::filesystem::path>)> done) {
  const HWND owner = static_cast<HWND>(owner_ ? owner_() : nullptr);
  on_dialog_thread<std::optional<std::filesystem::path>>(
      [owner, request = std::move(request)] { return run_save(owner, request); }, std::move(done),
      std::nullopt);
}

void WinDialogPresenter::show_open(OpenRequest request,
                                   std::function<void(std::vector<std::filesystem::path>)> done) {
  const HWND owner = static_cast<HWND>(owner_ ? owner_() : nullptr);
  on_dialog_thread<std::vector<std::filesystem::path>>(
      [owner, request = std::move(request)] { return run_open(owner, request); }, std::move(done), {});
}

void WinDialogPresenter::show_message(MessageRequest request, std::function<void(std::string)> done) {
  const HWND owner = static_cast<HWND>(owner_ ? owner_() : nullptr);
  on_dialog_thread<std::string>(
      [owner, request = std::move(request)] { return show_task_dialog(owner, request); }, std::move(done),
      kClosedAnswer);
}

}  // namespace flipledger::platform
