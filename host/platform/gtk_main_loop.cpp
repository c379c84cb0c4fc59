#include <utility>

#include <csignal>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "platform/gtk_color_scheme.h"
#include "platform/main_loop.h"
#include "platform/main_task_queue.h"

namespace flipledger::platform {
namespace {

MainTaskQueue& main_queue() {
  static auto* queue = new MainTaskQueue;  // outlives every thread that may still post at exit
  return *queue;
}

gboolean drain(gpointer) {
  main_queue().drain();
  return G_SOURCE_REMOVE;
}

}  // namespace

Result<void> init_desktop(const std::string& program_class, const std::string& display_name) {
  // Pages are drawn without the GPU (see the web view's settings), yet WebKit's DMA-BUF renderer
  // would still set up GL in this process, some tens of MB for nothing. Set while no other
  // thread reads the environment; a value the user set is kept.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  g_set_prgname(program_class.c_str());
  // Without it GLib offers the program name, the identifier, as the name to show.
  g_set_application_name(display_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return Error{"cannot open the display"};
  // GTK's start-up sets the class to the program name with a capital first letter; the class
  // must be the identifier as it is.
  gdk_set_program_class(program_class.c_str());
  follow_desktop_color_scheme();
  return {};
}

void run_main_loop() { gtk_main(); }

void quit_main_loop() { gtk_main_quit(); }

void on_termination_request(std::function<void()> handler) {
  static auto* stored = new std::function<void()>;  // lives as long as the signal sources
  *stored = std::move(handler);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        signal,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_CONTINUE;
        },
        stored);
  }
}

void post_to_main(std::function<void()> task) {
  if (main_queue().push(std::move(task))) g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
}

}  // namespace flipledger::platform
