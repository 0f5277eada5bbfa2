#include "ui/busy.h"

#include <memory>
#include <thread>

namespace ui {

namespace {

// While it lives, the window takes no input: a grab sends every click, key
// and close request to an invisible widget that ignores them, and an
// input-only window over the client area shows the watch cursor.
class InputBlock {
 public:
  explicit InputBlock(GtkWidget* window) : sink_(gtk_invisible_new()) {
    g_object_ref_sink(sink_);
    gtk_widget_show(sink_);
    gtk_grab_add(sink_);
    if (GdkWindow* parent = gtk_widget_get_window(window)) {
      GdkCursor* watch = gdk_cursor_new_for_display(gtk_widget_get_display(window), GDK_WATCH);
      GdkWindowAttr attributes{};
      attributes.wclass = GDK_INPUT_ONLY;
      attributes.window_type = GDK_WINDOW_CHILD;
      attributes.width = window->allocation.width;
      attributes.height = window->allocation.height;
      attributes.cursor = watch;
      cover_ = gdk_window_new(parent, &attributes, GDK_WA_X | GDK_WA_Y | GDK_WA_CURSOR);
      gdk_cursor_unref(watch);
      gdk_window_show(cover_);  // above the controls' own input windows
    }
  }
  ~InputBlock() {
    if (cover_) gdk_window_destroy(cover_);
    gtk_grab_remove(sink_);
    gtk_widget_destroy(sink_);
    g_object_unref(sink_);
  }
  InputBlock(const InputBlock&) = delete;
  InputBlock& operator=(const InputBlock&) = delete;

 private:
  GtkWidget* sink_;
  GdkWindow* cover_ = nullptr;
};

struct LoopUnref {
  void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};

}  // namespace

core::Outcome RunWhileBusy(GtkWidget* window, std::string_view words) {
  const InputBlock block(window);
  const std::unique_ptr<GMainLoop, LoopUnref> loop(g_main_loop_new(nullptr, FALSE));
  core::Outcome outcome;
  // The command is waited for on a worker thread; the GUI thread turns a nested main
  // loop until the worker's idle call ends it, whenever that comes.
  std::thread worker([&] {
    outcome = core::run_in_terminal(words);
    g_idle_add(
        [](gpointer data) {
          g_main_loop_quit(static_cast<GMainLoop*>(data));
          return G_SOURCE_REMOVE;
        },
        loop.get());
  });
  g_main_loop_run(loop.get());
  worker.join();
  return outcome;
}

}  // namespace ui
