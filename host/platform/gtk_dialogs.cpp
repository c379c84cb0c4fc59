#include "platform/gtk_dialogs.h"

#include <cctype>
#include <memory>
#include <system_error>
#include <utility>

#include <gtk/gtk.h>


namespace flipledger::platform {
namespace {

using SaveDone = std::function<void(std::optional<std::filesystem::path>)>;
using OpenDone = std::function<void(std::vector<std::filesystem::path>)>;
using MessageDone = std::function<void(std::string)>;

// GTK matches patterns by case and reads "*.*" as "names with a dot"; the types mean any case,
// and "*.*" every file: "*.csv" -> "*.[cC][sS][vV]".
std::string gtk_pattern(const std::string& pattern) {
  if (pattern == "*.*") return "*";
  std::string out;
  for (unsigned char c : pattern) {
    if (std::isalpha(c)) {
      out += '[';
      out += static_cast<char>(std::tolower(c));
      out += static_cast<char>(std::toupper(c));
      out += ']';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileTypeFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();  // floating; the chooser takes it
    gtk_file_filter_set_name(filter, f.label.c_str());
    for (const auto& p : f.patterns) gtk_file_filter_add_pattern(filter, gtk_pattern(p).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

std::optional<std::filesystem::path> chosen_file(GtkFileChooser* chooser) {
  gchar* name = gtk_file_chooser_get_filename(chooser);
  if (!name) return std::nullopt;
  std::filesystem::path p(name);
  g_free(name);
  return p;
}

GtkFileChooserNative* new_chooser(const std::optional<std::string>& title, GtkWindow* owner,
                                  GtkFileChooserAction action) {
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title ? title->c_str() : nullptr, owner, action, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  return chooser;
}

// One Save As exchange; it may show the chooser more than once. Dropped without a choice (its
// window went away), it answers as cancelled.
struct SaveExchange {
  SaveRequest request;
  SaveDone done;
  GtkWindow* owner;
  void finish(std::optional<std::filesystem::path> chosen) {
    if (done) std::exchange(done, nullptr)(std::move(chosen));
  }
  ~SaveExchange() { finish(std::nullopt); }
};

void run_save(std::unique_ptr<SaveExchange> exchange);

const auto kModalBox = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);

struct ReplaceQuestion {
  std::unique_ptr<SaveExchange> exchange;
  std::filesystem::path target;
};

constexpr const char* kExchangeKey = "flipledger-exchange";

void on_replace_response(GtkDialog* box, gint response, gpointer) {
  std::unique_ptr<ReplaceQuestion> q(
      static_cast<ReplaceQuestion*>(g_object_steal_data(G_OBJECT(box), kExchangeKey)));
  gtk_widget_destroy(GTK_WIDGET(box));
  if (response == GTK_RESPONSE_ACCEPT) return q->exchange->finish(q->target);
  // Back to the chooser, with the completed name, as if the user had typed it.
  q->exchange->request.folder = q->target.parent_path();
  q->exchange->request.file_name = q->target.filename().string();
  run_save(std::move(q->exchange));
}

void ask_before_replacing(std::unique_ptr<SaveExchange> exchange, std::filesystem::path target) {
  GtkWidget* box = gtk_message_dialog_new(
      exchange->owner, kModalBox, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
      "A file named “%s” already exists. Do you want to replace it?", target.filename().c_str());
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(box),
      "The file already exists in “%s”. Replacing it will overwrite its contents.",
      target.parent_path().c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(box), "_Cancel", GTK_RESPONSE_CANCEL, "_Replace",
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_ACCEPT);
  if (exchange->request.title)
    gtk_window_set_title(GTK_WINDOW(box), exchange->request.title->c_str());
  g_object_set_data_full(G_OBJECT(box), kExchangeKey,
                         new ReplaceQuestion{std::move(exchange), std::move(target)},
                         [](gpointer q) { delete static_cast<ReplaceQuestion*>(q); });
  g_signal_connect(box, "response", G_CALLBACK(on_replace_response), nullptr);
  gtk_window_present(GTK_WINDOW(box));
}

void on_save_response(GtkNativeDialog* chooser, gint response, gpointer data) {
  std::unique_ptr<SaveExchange> exchange(static_cast<SaveExchange*>(data));
  const auto chosen =
      response == GTK_RESPONSE_ACCEPT ? chosen_file(GTK_FILE_CHOOSER(chooser)) : std::nullopt;
  g_object_unref(chooser);
  if (!chosen) return exchange->finish(std::nullopt);

  // The chooser asked about the name as typed; a name completed with the default extension
  // may be another, existing file that nobody agreed to replace.
  auto target = with_default_extension(*chosen, exchange->request.default_extension);
  std::error_code ec;
  if (target != *chosen && std::filesystem::exists(target, ec))
    return ask_before_replacing(std::move(exchange), std::move(target));
  exchange->finish(std::move(target));
}

// Where a chooser without a folder of its own starts: one of the user's folders as the desktop
// names it (documents for a Save As, downloads for an Open, where reports land), else home;
// rather than wherever the program was started from, or the recently used files.
std::filesystem::path user_folder(GUserDirectory which) {
  const gchar* folder = g_get_user_special_dir(which);
  std::error_code ec;
  if (folder && std::filesystem::is_directory(folder, ec)) return folder;
  return g_get_home_dir();
}

void run_save(std::unique_ptr<SaveExchange> exchange) {
  const auto& request = exchange->request;
  GtkFileChooserNative* native =
      new_chooser(request.title, exchange->owner, GTK_FILE_CHOOSER_ACTION_SAVE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, request.filters);
  // A folder that cannot be opened is left out: the chooser starts where it would anyway.
  if (request.folder) gtk_file_chooser_set_current_folder(chooser, request.folder->c_str());
  else if (request.file_name)
    gtk_file_chooser_set_current_folder(chooser, user_folder(G_USER_DIRECTORY_DOCUMENTS).c_str());
  if (request.file_name) gtk_file_chooser_set_current_name(chooser, request.file_name->c_str());
  g_signal_connect(native, "response", G_CALLBACK(on_save_response), exchange.release());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

struct OpenExchange {
  explicit OpenExchange(OpenDone d) : done(std::move(d)) {}
  OpenDone done;
};

void on_open_response(GtkNativeDialog* native, gint response, gpointer data) {
  std::unique_ptr<OpenExchange> exchange(static_cast<OpenExchange*>(data));
  std::vector<std::filesystem::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
    for (GSList* n = names; n; n = n->next) chosen.emplace_back(static_cast<const char*>(n->data));
    g_slist_free_full(names, g_free);
  }
  g_object_unref(native);
  exchange->done(std::move(chosen));
}

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning: return GTK_MESSAGE_WARNING;
    case MessageKind::Error: return GTK_MESSAGE_ERROR;
    case MessageKind::Info: break;
  }
  return GTK_MESSAGE_INFO;
}

// GTK's labels of the standard buttons, with their keyboard mnemonics.
const char* standard_label(const std::string& label) {
  if (label == "OK") return "_OK";
  if (label == "Cancel") return "_Cancel";
  if (label == "Yes") return "_Yes";
  if (label == "No") return "_No";
  return label.c_str();
}

// Lives as long as the box. A box destroyed without an answer (its window went away) still
// answers, as closed.
struct MessageExchange {
  std::vector<std::string> answers;
  MessageDone done;
  void answer(std::string text) {
    if (done) std::exchange(done, nullptr)(std::move(text));
  }
  ~MessageExchange() { answer(kClosedAnswer); }
};

void on_message_response(GtkDialog* box, gint response, gpointer data) {
  auto* exchange = static_cast<MessageExchange*>(data);
  const bool pressed = response >= 0 && static_cast<size_t>(response) < exchange->answers.size();
  exchange->answer(pressed ? exchange->answers[response] : kClosedAnswer);
  gtk_widget_destroy(GTK_WIDGET(box));
}

}  // namespace

GtkDialogPresenter::GtkDialogPresenter(std::function<GtkWindow*()> owner) : owner_(std::move(owner)) {}

void GtkDialogPresenter::show_save(SaveRequest request, SaveDone done) {
  run_save(std::unique_ptr<SaveExchange>(new SaveExchange{std::move(request), std::move(done), owner_()}));
}

void GtkDialogPresenter::show_open(OpenRequest request, OpenDone done) {
  GtkFileChooserNative* native =
      new_chooser(request.title, owner_(),
                  request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(chooser, request.multiple);
  gtk_file_chooser_set_current_folder(chooser, user_folder(G_USER_DIRECTORY_DOWNLOAD).c_str());
  if (!request.directory) add_filters(chooser, request.filters);
  g_signal_connect(native, "response", G_CALLBACK(on_open_response),
                   new OpenExchange(std::move(done)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

void GtkDialogPresenter::show_message(MessageRequest request, MessageDone done) {
  GtkWidget* box =
      gtk_message_dialog_new(owner_(), kModalBox, message_type(request.kind), GTK_BUTTONS_NONE, "%s", request.text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), request.title.c_str());

  auto* exchange = new MessageExchange{{}, std::move(done)};
  g_object_set_data_full(G_OBJECT(box), kExchangeKey, exchange,
                         [](gpointer p) { delete static_cast<MessageExchange*>(p); });
  // Buttons answer by their position; closing (Esc, the title bar) gives a negative response.
  for (size_t i = 0; i < request.buttons.size(); ++i) {
    const auto& b = request.buttons[i];
    if (b.custom) {
      GtkWidget* button = gtk_button_new_with_label(b.label.c_str());
      gtk_widget_set_can_default(button, TRUE);
      gtk_widget_show(button);
      gtk_dialog_add_action_widget(GTK_DIALOG(box), button, static_cast<gint>(i));
    } else {
      gtk_dialog_add_button(GTK_DIALOG(box), standard_label(b.label), static_cast<gint>(i));
    }
    exchange->answers.push_back(b.answer);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(box), 0);

  g_signal_connect(box, "response", G_CALLBACK(on_message_response), exchange);
  gtk_window_present(GTK_WINDOW(box));
  if (GtkWidget* first = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), 0))
    gtk_widget_grab_focus(first);
}

}  // namespace flipledger::platform
