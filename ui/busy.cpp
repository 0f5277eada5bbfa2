#include "ui/busy.h"

#include <memory>
#include <thread>
#include <utility>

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

// Does `work` on a worker thread while the GUI thread turns a nested main loop
// until the worker's idle call ends it, whenever that comes.
void WhileBusy(GtkWidget* window, const std::function<void()>& work) {
  const InputBlock block(window);
  const LoopPtr loop(g_main_loop_new(nullptr, FALSE));
  std::thread worker([&] {
    work();
    g_idle_add(
        [](gpointer data) {
          g_main_loop_quit(static_cast<GMainLoop*>(data));
          return G_SOURCE_REMOVE;
        },
        loop.get());
  });
  g_main_loop_run(loop.get());
  worker.join();
}

// A small window without buttons beside the main one that says what the
// program waits for; shown while there is something to say.
class Note {
 public:
  explicit Note(GtkWidget* owner) : owner_(owner) {}
  ~Note() {
    if (window_) gtk_widget_destroy(window_);
  }
  Note(const Note&) = delete;
  Note& operator=(const Note&) = delete;

  void tell(const std::string& text) {
    if (text.empty()) {
      if (window_) gtk_widget_destroy(std::exchange(window_, nullptr));
      return;
    }
    if (!window_) {
      window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      gtk_window_set_title(GTK_WINDOW(window_), "");
      gtk_window_set_transient_for(GTK_WINDOW(window_), GTK_WINDOW(owner_));
      gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER_ON_PARENT);
      gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
      gtk_window_set_deletable(GTK_WINDOW(window_), FALSE);
      gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DIALOG);
      // Framed, with the information icon: it stands out from the window
      // under it also where no window manager draws a frame.
      GtkWidget* frame = gtk_frame_new(nullptr);
      gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_OUT);
      GtkWidget* row = gtk_hbox_new(FALSE, 12);
      gtk_container_set_border_width(GTK_CONTAINER(row), 14);
      gtk_box_pack_start(GTK_BOX(row),
                         gtk_image_new_from_stock(GTK_STOCK_DIALOG_INFO, GTK_ICON_SIZE_DIALOG),
                         FALSE, FALSE, 0);
      label_ = gtk_label_new("");
      gtk_label_set_line_wrap(GTK_LABEL(label_), TRUE);
      gtk_box_pack_start(GTK_BOX(row), label_, FALSE, FALSE, 0);
      gtk_container_add(GTK_CONTAINER(frame), row);
      gtk_container_add(GTK_CONTAINER(window_), frame);
    }
    gtk_label_set_text(GTK_LABEL(label_), text.c_str());
    gtk_widget_show_all(window_);
  }

 private:
  GtkWidget* owner_;
  GtkWidget* window_ = nullptr;
  GtkWidget* label_ = nullptr;
};

}  // namespace

core::Outcome RunWhileBusy(GtkWidget* window, const std::function<core::Outcome()>& wait) {
  core::Outcome outcome;
  WhileBusy(window, [&] { outcome = wait(); });
  return outcome;
}

core::HostTurn TakeTurnWhileBusy(GtkWidget* window, const std::string& path,
                                 std::chrono::seconds wait) {
  Note note(window);
  struct Told {
    Note* note;
    std::string text;
  };
  core::HostTurn turn;
  WhileBusy(window, [&] {
    // Told on the GUI thread, in order, before the loop's end is.
    turn = core::HostTurn(path, wait, [&note](const std::string& line) {
      g_idle_add(
          [](gpointer data) {
            const std::unique_ptr<Told> told(static_cast<Told*>(data));
            told->note->tell(told->text);
            return G_SOURCE_REMOVE;
          },
          new Told{&note, line});
    });
  });
  return turn;
}

}  // namespace ui
