/*
 * Puts a web view in a top-level GTK window with an optional icon and two keyboard shortcuts.
 * open_window checks the icon and builds the window, which stays hidden until show gives it its
 * view. From then on GTK's destroy signal is what reports the end of the window: it clears the
 * shared window pointer, which close and the destructor test before they touch the widget.
 */
#include <utility>

#include <gtk/gtk.h>

#include "platform/app_window.h"

namespace flipledger::platform {
namespace {

class GtkAppWindow final : public AppWindow {
 public:
  explicit GtkAppWindow(const WindowOptions& options) : on_closed_(options.on_closed), on_quit_(options.on_quit) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), options.width, options.height);
    gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
    // The minimum is a hint to the window manager about the content area, so dragging a
    // border cannot make the page smaller than this.
    GdkGeometry hints{};
    hints.min_width = options.min_width;
    hints.min_height = options.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    if (!options.icon_rgba.empty()) set_icon(options.icon_rgba, options.icon_size);

    add_keys();
  }

  // To be called once: a GtkWindow holds a single child, and a second call would connect
  // on_destroy again.
  void show(std::shared_ptr<WebView> view) override {
    view_ = std::move(view);
    gtk_container_add(GTK_CONTAINER(window_), static_cast<GtkWidget*>(view_->widget()));
    g_signal_connect(window_, "destroy", G_CALLBACK(&GtkAppWindow::on_destroy), this);
    gtk_widget_show_all(window_);
  }

  ~GtkAppWindow() override {
    if (window_) {
      // Disconnected first, so that destroying the window here does not run on_closed_ from a
      // half-destroyed object.
      g_signal_handlers_disconnect_by_data(window_, this);
      gtk_widget_destroy(window_);
    }
  }

  void close() override {
    // Only asks: GTK delivers the delete event later from its main loop, so the window still
    // exists when this returns.
    if (window_) gtk_window_close(GTK_WINDOW(window_));
  }

  void* native() override { return window_; }

 private:
  void set_icon(std::span<const std::uint8_t> rgba, int size) {
    GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
    // Rows are packed without padding: a 32-pixel icon has 128 bytes a row. The pixbuf keeps its
    // own reference to the bytes, so ours can go at once.
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4);
    g_bytes_unref(bytes);
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    g_object_unref(icon);
  }

  // The window's accelerators come before the page's own keys, as in any desktop program.
  void add_keys() {
    GtkAccelGroup* keys = gtk_accel_group_new();
    gtk_accel_group_connect(keys, GDK_KEY_w, GDK_CONTROL_MASK, GtkAccelFlags(0),
                            g_cclosure_new(G_CALLBACK(&GtkAppWindow::on_close_key), this, nullptr));
    gtk_accel_group_connect(keys, GDK_KEY_q, GDK_CONTROL_MASK, GtkAccelFlags(0),
                            g_cclosure_new(G_CALLBACK(&GtkAppWindow::on_quit_key), this, nullptr));
    gtk_window_add_accel_group(GTK_WINDOW(window_), keys);
    g_object_unref(keys);
  }

  static gboolean on_close_key(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
    static_cast<GtkAppWindow*>(data)->close();
    // TRUE marks the key as handled, so it goes no further to the page.
    return TRUE;
  }

  static gboolean on_quit_key(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
    auto* self = static_cast<GtkAppWindow*>(data);
    if (self->on_quit_) self->on_quit_();
    return TRUE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkAppWindow*>(data);
    // Cleared before the callback, so that close() called from it does nothing and the destructor
    // does not destroy the widget a second time.
    self->window_ = nullptr;
    if (self->on_closed_) self->on_closed_();
  }

  std::shared_ptr<WebView> view_;
  std::function<void()> on_closed_;
  std::function<void()> on_quit_;
  GtkWidget* window_ = nullptr;
};

}  // namespace

Result<std::unique_ptr<AppWindow>> open_window(const WindowOptions& options) {
  // Four bytes a pixel: a 64-pixel icon must hold exactly 16384. set_icon relies on this, as
  // GdkPixbuf reads by the size it is told.
  if (!options.icon_rgba.empty() &&
      options.icon_rgba.size() != static_cast<std::size_t>(options.icon_size) * options.icon_size * 4)
    return Error{"the window icon is not a square RGBA image"};
  return std::unique_ptr<AppWindow>(new GtkAppWindow(options));
}

}  // namespace flipledger::platform
