#include "ui/frame.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace ui {

namespace {

constexpr GdkWindowState kOversized =
    static_cast<GdkWindowState>(GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_MAXIMIZED);

// Every window of the program keeps its size: fullscreen and maximised are
// undone as soon as a window manager (a menu, a key, another program's
// request) applies them.
gboolean on_oversized_state(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
  if (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN)
    gtk_window_unfullscreen(GTK_WINDOW(widget));
  if (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED)
    gtk_window_unmaximize(GTK_WINDOW(widget));
  return FALSE;
}

constexpr char kSizeCheck[] = "korvinet-size-check";

// A size imposed from outside (a window manager that lets another program
// resize a window whose size hints say it cannot be, as IceWM does) is put
// back once GTK has handled the change: GTK itself asks for its size again
// only when the size it wants changes.
gboolean restore_size(gpointer data) {
  GtkWidget* widget = GTK_WIDGET(data);
  g_object_set_data(G_OBJECT(widget), kSizeCheck, nullptr);
  GdkWindow* window = gtk_widget_get_window(widget);  // none once destroyed
  if (window && !(gdk_window_get_state(window) & kOversized)) {
    GtkRequisition size;
    gtk_widget_get_child_requisition(widget, &size);
    int width = 0, height = 0;
    gdk_drawable_get_size(window, &width, &height);
    if (width != size.width || height != size.height)
      gdk_window_resize(window, size.width, size.height);
  }
  return FALSE;
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer) {
  if (!g_object_get_data(G_OBJECT(widget), kSizeCheck)) {
    g_object_set_data(G_OBJECT(widget), kSizeCheck, widget);
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, restore_size, g_object_ref(widget), g_object_unref);
  }
  return FALSE;
}

bool iconified(GtkWindow* window) {
  GdkWindow* w = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  return w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_ICONIFIED);
}

gboolean on_box_state(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
  GtkWindow* box = GTK_WINDOW(widget);
  // Minimised with its main window (some window managers take the box along)
  // is fine; minimised alone, it would leave a window that takes no input.
  if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) &&
      (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) &&
      !iconified(gtk_window_get_transient_for(box)))
    gtk_window_present(box);
  return FALSE;
}

// When the main window comes back, its box comes back with it.
gboolean on_parent_state(GtkWidget*, GdkEventWindowState* event, gpointer box) {
  if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) &&
      !(event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) && iconified(GTK_WINDOW(box)))
    gtk_window_present(GTK_WINDOW(box));
  return FALSE;
}

void on_box_realize(GtkWidget* box, gpointer) {
  // Movable and closable; not minimisable apart from its main window.
  gdk_window_set_functions(gtk_widget_get_window(box),
                           static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
  // Said outright, although it is the default: a window manager that reads
  // the decorations from the same hints (metacity) would otherwise take the
  // box for an undecorated one when it tells the frame's size beforehand.
  gdk_window_set_decorations(gtk_widget_get_window(box), GDK_DECOR_ALL);
}

// The frame's widths (left, right, top, bottom) the window manager announced
// for `window`, after asking for them; false when it announced none in time.
bool frame_extents(GdkWindow* window, long extents[4]) {
  GdkDisplay* display = gdk_window_get_display(window);
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const Window xid = GDK_WINDOW_XID(window);
  const Atom property = gdk_x11_get_xatom_by_name_for_display(display, "_NET_FRAME_EXTENTS");
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = xid;
  request.xclient.message_type =
      gdk_x11_get_xatom_by_name_for_display(display, "_NET_REQUEST_FRAME_EXTENTS");
  request.xclient.format = 32;
  XSendEvent(xdisplay, GDK_WINDOW_XID(gdk_get_default_root_window()), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &request);
  XFlush(xdisplay);
  // The answer is a property change on the window, normally within a few
  // milliseconds; give up after half a second.
  const gint64 deadline = g_get_monotonic_time() + 500 * 1000;
  for (;;) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(xdisplay, xid, property, 0, 4, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
      const bool ok = type == XA_CARDINAL && format == 32 && count == 4;
      if (ok)
        for (int i = 0; i < 4; ++i) extents[i] = reinterpret_cast<long*>(data)[i];
      XFree(data);
      if (ok) return true;
    }
    if (g_get_monotonic_time() > deadline) return false;
    g_usleep(2000);
  }
}

// The area the window manager leaves to windows (the screen without its
// panels), as it announces it for the current desktop; the whole screen when
// it announces none.
GdkRectangle work_area(GdkScreen* screen) {
  GdkRectangle area = {0, 0, gdk_screen_get_width(screen), gdk_screen_get_height(screen)};
  GdkDisplay* display = gdk_screen_get_display(screen);
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const Window root = GDK_WINDOW_XID(gdk_screen_get_root_window(screen));
  auto cardinals = [&](const char* name, unsigned long& count) -> long* {
    Atom type = None;
    int format = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const Atom property = gdk_x11_get_xatom_by_name_for_display(display, name);
    if (XGetWindowProperty(xdisplay, root, property, 0, 1024, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) != Success)
      return nullptr;
    if (type != XA_CARDINAL || format != 32) {
      if (data) XFree(data);
      return nullptr;
    }
    return reinterpret_cast<long*>(data);
  };
  unsigned long desktops = 0, count = 0;
  long* current = cardinals("_NET_CURRENT_DESKTOP", desktops);
  const unsigned long desktop =
      current && desktops == 1 ? static_cast<unsigned long>(current[0]) : 0;
  if (current) XFree(current);
  long* areas = cardinals("_NET_WORKAREA", count);
  if (areas && count >= 4 * (desktop + 1)) {
    const long* a = areas + 4 * desktop;
    // Only an area inside the screen: anything else is not to be trusted.
    if (a[0] >= 0 && a[1] >= 0 && a[2] > 0 && a[3] > 0 && a[0] + a[2] <= area.width &&
        a[1] + a[3] <= area.height)
      area = {static_cast<int>(a[0]), static_cast<int>(a[1]), static_cast<int>(a[2]),
              static_cast<int>(a[3])};
  }
  if (areas) XFree(areas);
  return area;
}

// A screen reader hears of a program through the accessibility bridge, which
// learns what the reader listens for a moment after start: what the first
// window announces before then (its showing, its activation) is lost, and
// Orca would read only its focused button, not the window or a box's text.
// With the bridge in use (the toolkit's accessibility module loaded), the
// first window waits for it. Here it needed more than 10 ms, less than 30.
constexpr gint64 kBridgeWaitUs = 500 * 1000;

void wait_for_accessibility_bridge(GtkWindow* window) {
  static bool waited = false;
  if (waited) return;
  waited = true;
  if (!GTK_IS_ACCESSIBLE(gtk_widget_get_accessible(GTK_WIDGET(window)))) return;
  const gint64 end = g_get_monotonic_time() + kBridgeWaitUs;
  while (g_get_monotonic_time() < end)
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
}

}  // namespace

void KeepFixedSize(GtkWindow* window) {
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_oversized_state), nullptr);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), nullptr);
}

void KeepBoxInView(GtkWindow* box) {
  GtkWindow* parent = gtk_window_get_transient_for(box);
  if (!parent) {
    // Alone on screen: a window of its own on the taskbar.
    gtk_window_set_type_hint(box, GDK_WINDOW_TYPE_HINT_NORMAL);
    gtk_window_set_skip_taskbar_hint(box, FALSE);
  } else {
    // Watching the main window for as long as the box lives.
    g_signal_connect_object(parent, "window-state-event", G_CALLBACK(on_parent_state), box,
                            static_cast<GConnectFlags>(0));
  }
  g_signal_connect(box, "window-state-event", G_CALLBACK(on_box_state), nullptr);
  g_signal_connect(box, "window-state-event", G_CALLBACK(on_oversized_state), nullptr);
  g_signal_connect(box, "configure-event", G_CALLBACK(on_configure), nullptr);
  g_signal_connect_after(box, "realize", G_CALLBACK(on_box_realize), nullptr);
}

void ShowCentred(GtkWindow* window) {
  wait_for_accessibility_bridge(window);
  GdkScreen* screen = gtk_window_get_screen(window);
  if (!gdk_x11_screen_supports_net_wm_hint(
          screen, gdk_atom_intern_static_string("_NET_REQUEST_FRAME_EXTENTS"))) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_widget_show(GTK_WIDGET(window));
    return;
  }
  gtk_widget_realize(GTK_WIDGET(window));
  long extents[4] = {0, 0, 0, 0};  // left, right, top, bottom
  frame_extents(gtk_widget_get_window(GTK_WIDGET(window)), extents);
  GtkRequisition size;
  gtk_widget_size_request(GTK_WIDGET(window), &size);
  const int frame_w = size.width + static_cast<int>(extents[0] + extents[1]);
  const int frame_h = size.height + static_cast<int>(extents[2] + extents[3]);
  // With the default gravity the position is the frame's top-left corner.
  const GdkRectangle area = work_area(screen);
  gtk_window_set_position(window, GTK_WIN_POS_NONE);
  gtk_window_move(window, area.x + (area.width - frame_w) / 2,
                  area.y + (area.height - frame_h) / 2);
  gtk_widget_show(GTK_WIDGET(window));
}

}  // namespace ui
