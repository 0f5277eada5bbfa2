// korvinet-probe: a GTK module that watches and drives Korvinet from inside
// its own process, for the end-to-end tests and the run command's screenshot.
// The program needs no hooks of its own: GTK loads this module when it is
// named in GTK_MODULES (or with --gtk-module).
//
// PROBE_OUT      file the events are appended to (default: standard error)
// PROBE_ACTIONS  ';'-separated steps, done one after another:
//   shown             wait until the main window has been drawn
//   dump              write the main window and every named widget
//   click:NAME        click the widget NAME with the pointer (X events)
//   key:KEY           press KEY (Tab, Escape, Return...) in the focused window
//   select:NAME:N     choose entry N of the combo box NAME
//   dialog:ANSWER     wait for a dialog, then answer ok, abort, escape or close
//   close             ask the main window to close (the close control)
//   sleep:MS          wait MS milliseconds
//   wait:PATH         wait until the file PATH exists (another process's cue)
//   screenshot:PATH   save the screen area of the main window as a PNG
//   redraw            ask the main window to repaint itself
//   killclick:NAME:MIN:MAX  click NAME and have the kernel SIGKILL the
//                     process at a random moment MIN..MAX microseconds after
//                     the click reaches the program (log-uniform)
//   ping              send _NET_WM_PING to the main window, as a window
//                     manager does; a "pong" event follows when it answers
// The main window's line in a dump carries how often it has been exposed
// ("exposes") and whether the watch cursor covers it ("busy").
// PROBE_TIMEOUT  seconds before the probe ends the process with status 99 (0:
//                never)
// Where the environment does not reach the program (pkexec clears it), the
// same settings are read as NAME=VALUE lines from /etc/korvinet-probe.conf.
//
// Each event is one line: its kind, then TAB-separated key=value fields, with
// backslash, TAB, CR and LF escaped as \\ \t \r \n.
#include <X11/Xlib.h>
#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

FILE* out = stderr;
std::vector<std::string> actions;
size_t next_action = 0;
GtkWidget* main_window = nullptr;
bool main_exposed = false;
long exposes = 0;
long pings_sent = 0;
GtkWidget* open_dialog = nullptr;
gint64 sleep_until = 0;

std::string escape(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\r':
        escaped += "\\r";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

struct Line {
  std::string text;
  explicit Line(const char* kind) : text(kind) {}
  Line& operator()(const char* key, const std::string& value) {
    text += '\t';
    text += key;
    text += '=';
    text += escape(value);
    return *this;
  }
  Line& operator()(const char* key, long value) { return (*this)(key, std::to_string(value)); }
  ~Line() {
    std::fprintf(out, "%s\n", text.c_str());
    std::fflush(out);
  }
};

GtkWidget* find_named(GtkWidget* root, const char* name) {
  if (!root) return nullptr;
  if (std::strcmp(gtk_widget_get_name(root), name) == 0) return root;
  if (!GTK_IS_CONTAINER(root)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(root));
  GtkWidget* found = nullptr;
  for (GList* c = children; c && !found; c = c->next) found = find_named(GTK_WIDGET(c->data), name);
  g_list_free(children);
  return found;
}

std::string widget_text(GtkWidget* w) {
  if (GTK_IS_LABEL(w)) return gtk_label_get_text(GTK_LABEL(w));
  if (GTK_IS_BUTTON(w)) {
    const char* label = gtk_button_get_label(GTK_BUTTON(w));
    return label ? label : "";
  }
  if (GTK_IS_COMBO_BOX(w)) {
    gchar* text = gtk_combo_box_get_active_text(GTK_COMBO_BOX(w));
    std::string result = text ? text : "";
    g_free(text);
    return result;
  }
  return "";
}

// The widget whose style carries the text's font and colour.
GtkWidget* text_widget(GtkWidget* w) {
  if (GTK_IS_BUTTON(w) && GTK_IS_LABEL(gtk_bin_get_child(GTK_BIN(w))))
    return gtk_bin_get_child(GTK_BIN(w));
  return w;
}

std::string cursor_name(GtkWidget* w) {
  GdkWindow* window = nullptr;
  if (GTK_IS_BUTTON(w)) window = GTK_BUTTON(w)->event_window;
  if (GTK_IS_COMBO_BOX(w)) {
    // The drop-down button is an internal child: only forall reaches it.
    gtk_container_forall(
        GTK_CONTAINER(w),
        [](GtkWidget* child, gpointer found) {
          if (GTK_IS_BUTTON(child))
            *static_cast<GdkWindow**>(found) = GTK_BUTTON(child)->event_window;
        },
        &window);
  }
  if (!window) return "none";
  GdkCursor* cursor = gdk_window_get_cursor(window);
  if (!cursor) return "default";
  const GdkCursorType type = gdk_cursor_get_cursor_type(cursor);
  if (type == GDK_HAND2) return "hand";
  return "other";
}

// The focus is on the widget or on an internal part of it (a combo box's button).
bool has_focus_within(GtkWidget* w) {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(main_window));
  return focus && (focus == w || (GTK_IS_COMBO_BOX(w) && gtk_widget_is_ancestor(focus, w)));
}

void dump_widget(GtkWidget* w) {
  const char* name = gtk_widget_get_name(w);
  if (std::strncmp(name, "Gtk", 3) != 0 && w != main_window) {
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(w, gtk_bin_get_child(GTK_BIN(main_window)), 0, 0, &x, &y);
    GtkWidget* tw = text_widget(w);
    const PangoFontDescription* font = gtk_widget_get_style(tw)->font_desc;
    const auto hex = [](const GdkColor& c) {
      char text[8];
      std::snprintf(text, sizeof text, "%02x%02x%02x", c.red >> 8, c.green >> 8, c.blue >> 8);
      return std::string(text);
    };
    Line line("widget");
    line("name", name)("type", G_OBJECT_TYPE_NAME(w))("x", x)("y", y)("w", w->allocation.width)(
        "h", w->allocation.height)("text", widget_text(w))("sensitive", gtk_widget_is_sensitive(w))(
        "visible", gtk_widget_get_visible(w))("focus", has_focus_within(w))(
        "font_family", pango_font_description_get_family(font) ?: "")(
        "font_px", pango_font_description_get_size_is_absolute(font)
                       ? pango_font_description_get_size(font) / PANGO_SCALE
                       : -1)("bold", pango_font_description_get_weight(font) >= PANGO_WEIGHT_BOLD)(
        "fg", hex(gtk_widget_get_style(tw)->fg[GTK_STATE_NORMAL]))(
        "bg", hex(gtk_widget_get_style(w)->bg[GTK_STATE_NORMAL]))("cursor", cursor_name(w));
    if (GTK_IS_TOGGLE_BUTTON(w)) line("active", gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w)));
    if (GTK_IS_COMBO_BOX(w)) {
      GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(w));
      std::string items;
      GtkTreeIter iter;
      int count = 0;
      for (bool ok = gtk_tree_model_get_iter_first(model, &iter); ok;
           ok = gtk_tree_model_iter_next(model, &iter)) {
        gchar* item = nullptr;
        gtk_tree_model_get(model, &iter, 0, &item, -1);
        items += std::string(count++ ? "|" : "") + (item ? item : "");
        g_free(item);
      }
      line("items", items)("count", count)("index", gtk_combo_box_get_active(GTK_COMBO_BOX(w)));
    }
    if (GTK_IS_IMAGE(w) && gtk_image_get_storage_type(GTK_IMAGE(w)) == GTK_IMAGE_PIXBUF) {
      GdkPixbuf* p = gtk_image_get_pixbuf(GTK_IMAGE(w));
      float xa = 0, ya = 0;
      gtk_misc_get_alignment(GTK_MISC(w), &xa, &ya);
      line("picture_w", gdk_pixbuf_get_width(p))("picture_h", gdk_pixbuf_get_height(p))(
          "align", std::to_string(xa) + "," + std::to_string(ya));
    }
  }
  if (GTK_IS_CONTAINER(w)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList* c = children; c; c = c->next) dump_widget(GTK_WIDGET(c->data));
    g_list_free(children);
  }
}

bool busy_cursor_shown();

void dump() {
  GtkWindow* win = GTK_WINDOW(main_window);
  int x = 0, y = 0;
  gdk_window_get_origin(main_window->window, &x, &y);
  GtkWidget* client = gtk_bin_get_child(GTK_BIN(main_window));
  GdkPixbuf* icon = gtk_window_get_icon(win);
  GdkScreen* screen = gtk_widget_get_screen(main_window);
  Line("window")("title", gtk_window_get_title(win) ?: "")("x", x)("y", y)(
      "w", client->allocation.width)("h", client->allocation.height)(
      "resizable", gtk_window_get_resizable(win))("screen_w", gdk_screen_get_width(screen))(
      "screen_h", gdk_screen_get_height(screen))("icon_w", icon ? gdk_pixbuf_get_width(icon) : 0)(
      "icon_h", icon ? gdk_pixbuf_get_height(icon) : 0)("exposes", exposes)("busy",
                                                                            busy_cursor_shown());
  dump_widget(main_window);
}

void on_main_expose(GtkWidget*, GdkEventExpose*, gpointer) {
  if (!main_exposed) Line("exposed");
  main_exposed = true;
  ++exposes;
}

// An input-only child window with the watch cursor over the client area.
bool busy_cursor_shown() {
  for (GList* c = gdk_window_peek_children(main_window->window); c; c = c->next) {
    GdkWindow* child = GDK_WINDOW(c->data);
    GdkCursor* cursor = gdk_window_get_cursor(child);
    if (gdk_window_is_visible(child) && cursor && gdk_cursor_get_cursor_type(cursor) == GDK_WATCH)
      return true;
  }
  return false;
}

// The answer to a ping comes back to the root window.
GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer) {
  const XEvent* ev = static_cast<XEvent*>(xevent);
  if (ev->type == ClientMessage &&
      ev->xclient.message_type == gdk_x11_get_xatom_by_name("WM_PROTOCOLS") &&
      static_cast<Atom>(ev->xclient.data.l[0]) == gdk_x11_get_xatom_by_name("_NET_WM_PING"))
    Line("pong")("serial", ev->xclient.data.l[1]);
  return GDK_FILTER_CONTINUE;
}

void send_ping() {
  Display* display = GDK_WINDOW_XDISPLAY(main_window->window);
  const Window root = GDK_WINDOW_XID(gdk_get_default_root_window());
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  XSelectInput(display, root, attributes.your_event_mask | SubstructureNotifyMask);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = GDK_WINDOW_XID(main_window->window);
  ev.xclient.message_type = gdk_x11_get_xatom_by_name("WM_PROTOCOLS");
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = gdk_x11_get_xatom_by_name("_NET_WM_PING");
  ev.xclient.data.l[1] = ++pings_sent;  // stands for the timestamp
  ev.xclient.data.l[2] = ev.xclient.window;
  XSendEvent(display, ev.xclient.window, False, NoEventMask, &ev);
  XFlush(display);
  Line("ping")("serial", pings_sent);
}

void record_dialog(GtkWidget* dialog) {
  std::string text, secondary, icon = "none", buttons;
  if (GTK_IS_MESSAGE_DIALOG(dialog)) {
    gchar* t = nullptr;
    gchar* st = nullptr;
    GtkMessageType type;
    g_object_get(dialog, "text", &t, "secondary-text", &st, "message-type", &type, nullptr);
    text = t ? t : "";
    secondary = st ? st : "";
    g_free(t);
    g_free(st);
    icon = type == GTK_MESSAGE_INFO       ? "info"
           : type == GTK_MESSAGE_ERROR    ? "error"
           : type == GTK_MESSAGE_WARNING  ? "warning"
           : type == GTK_MESSAGE_QUESTION ? "question"
                                          : "other";
  }
  GList* children = gtk_container_get_children(GTK_CONTAINER(GTK_DIALOG(dialog)->action_area));
  for (GList* c = children; c; c = c->next)
    if (GTK_IS_BUTTON(c->data)) {
      const char* label = gtk_button_get_label(GTK_BUTTON(c->data));
      buttons += std::string(buttons.empty() ? "" : "|") + (label ? label : "");
    }
  g_list_free(children);
  GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(dialog), &x, &y);
  GtkWindowPosition position;
  g_object_get(dialog, "window-position", &position, nullptr);
  Line("dialog")("title", gtk_window_get_title(GTK_WINDOW(dialog)) ?: "")("text", text)(
      "secondary", secondary)("icon", icon)("buttons", buttons)(
      "modal", gtk_window_get_modal(GTK_WINDOW(dialog)))(
      "parent", parent ? gtk_widget_get_name(GTK_WIDGET(parent)) : "")(
      "centred", position == GTK_WIN_POS_CENTER || position == GTK_WIN_POS_CENTER_ALWAYS)(
      "main_shown", main_window && gtk_widget_get_mapped(main_window))(
      "time", static_cast<long>(g_get_real_time() / 1000));
}

gboolean on_map(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  GtkWidget* w = GTK_WIDGET(g_value_get_object(&params[0]));
  if (!GTK_IS_WINDOW(w)) return TRUE;
  if (GTK_IS_DIALOG(w)) {
    open_dialog = w;
    g_signal_connect(w, "destroy", G_CALLBACK(+[](GtkWidget* d, gpointer) {
                       if (open_dialog == d) open_dialog = nullptr;
                     }),
                     nullptr);
    record_dialog(w);
  } else if (std::strcmp(gtk_widget_get_name(w), "Form1") == 0 && !main_window) {
    main_window = w;
    Line("mapped");
    g_signal_connect_after(w, "expose-event", G_CALLBACK(on_main_expose), nullptr);
  }
  return TRUE;
}

// Whether the pointer, put at the middle of a button, is over the button's
// window: a button clicks only when the pointer is in it, and another
// program's window (one the window manager has not yet lowered or unmapped,
// on a busy machine) can still cover it. Over the program's own window is
// enough: while it is busy, a window of its own covers it on purpose.
bool pointable(GtkWidget* w) {
  GdkWindow* window = GTK_BUTTON(w)->event_window;
  Display* display = GDK_WINDOW_XDISPLAY(gtk_widget_get_window(w));
  int x = 0, y = 0;
  gdk_window_get_origin(window, &x, &y);
  XWarpPointer(display, None, GDK_WINDOW_XID(gdk_get_default_root_window()), 0, 0, 0, 0,
               x + w->allocation.width / 2, y + w->allocation.height / 2);
  GdkWindow* under = gdk_display_get_window_at_pointer(gdk_display_get_default(), nullptr, nullptr);
  return under && gdk_window_get_toplevel(under) == gdk_window_get_toplevel(window);
}

// A press and release at the middle of a button, on its input window.
void simulate_click(GtkWidget* w) {
  GdkWindow* window = GTK_BUTTON(w)->event_window;
  const int wx = w->allocation.width / 2, wy = w->allocation.height / 2;
  gdk_test_simulate_button(window, wx, wy, 1, GdkModifierType(0), GDK_BUTTON_PRESS);
  gdk_test_simulate_button(window, wx, wy, 1, GdkModifierType(0), GDK_BUTTON_RELEASE);
}

GtkWidget* focused_toplevel() {
  if (open_dialog) return open_dialog;
  return main_window;
}

void simulate_key(const std::string& name) {
  const guint key = gdk_keyval_from_name(name.c_str());
  GtkWidget* top = focused_toplevel();
  if (!top || key == GDK_VoidSymbol) {
    Line("error")("action", "key:" + name);
    return;
  }
  gdk_test_simulate_key(top->window, -1, -1, key, GdkModifierType(0), GDK_KEY_PRESS);
  gdk_test_simulate_key(top->window, -1, -1, key, GdkModifierType(0), GDK_KEY_RELEASE);
}

void send_delete(GtkWidget* window) {
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(window->window));
  event->any.send_event = TRUE;
  gdk_event_put(event);
  gdk_event_free(event);
}

GtkWidget* dialog_button(GtkWidget* dialog, const char* label) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(GTK_DIALOG(dialog)->action_area));
  GtkWidget* found = nullptr;
  for (GList* c = children; c; c = c->next) {
    const char* l = GTK_IS_BUTTON(c->data) ? gtk_button_get_label(GTK_BUTTON(c->data)) : nullptr;
    if (l && std::strcmp(l, label) == 0) found = GTK_WIDGET(c->data);
  }
  g_list_free(children);
  return found;
}

void screenshot(const std::string& path) {
  int x = 0, y = 0;
  gdk_window_get_origin(main_window->window, &x, &y);
  GtkWidget* client = gtk_bin_get_child(GTK_BIN(main_window));
  const int w = client->allocation.width, h = client->allocation.height;
  GdkPixbuf* shot = gdk_pixbuf_get_from_drawable(nullptr, gdk_get_default_root_window(), nullptr, x,
                                                 y, 0, 0, w, h);
  GError* error = nullptr;
  if (!shot || !gdk_pixbuf_save(shot, path.c_str(), "png", &error, nullptr)) {
    Line("error")("action", "screenshot")("message", error ? error->message : "no pixels");
    if (error) g_error_free(error);
  } else {
    Line("screenshot")("path", path)("w", w)("h", h);
  }
  if (shot) g_object_unref(shot);
}

double kill_min_us = 1, kill_max_us = 1;

// Runs before the program's own handler of the click: arm a timer that has
// the kernel deliver SIGKILL, which lands wherever the handler then is.
gboolean on_clicked_arm_kill(GSignalInvocationHint*, guint, const GValue*, gpointer) {
  const double exponent =
      std::log(kill_min_us) + g_random_double() * (std::log(kill_max_us) - std::log(kill_min_us));
  const long long delay_ns = static_cast<long long>(std::exp(exponent) * 1000);
  Line("armed")("delay_ns", delay_ns);
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGKILL;
  timer_t timer;
  if (timer_create(CLOCK_MONOTONIC, &event, &timer) == 0) {
    itimerspec when{};
    when.it_value.tv_sec = delay_ns / 1000000000;
    when.it_value.tv_nsec = std::max(1LL, delay_ns % 1000000000);
    timer_settime(timer, 0, &when, nullptr);
  }
  return FALSE;  // once
}

// Does the next step when it can be done; false while it must wait.
bool step(const std::string& action) {
  const size_t colon = action.find(':');
  const std::string verb = action.substr(0, colon);
  const std::string arg = colon == std::string::npos ? "" : action.substr(colon + 1);
  if (verb == "sleep") {
    if (sleep_until == 0) sleep_until = g_get_monotonic_time() + std::atol(arg.c_str()) * 1000;
    if (g_get_monotonic_time() < sleep_until) return false;
    sleep_until = 0;
    return true;
  }
  if (verb == "wait") return g_file_test(arg.c_str(), G_FILE_TEST_EXISTS);
  if (verb == "dialog") {
    if (!open_dialog || !gtk_widget_get_mapped(open_dialog)) return false;
    GtkWidget* dialog = open_dialog;
    if (arg == "ok") {
      GtkWidget* ok = dialog_button(dialog, GTK_STOCK_OK);
      if (ok) gtk_button_clicked(GTK_BUTTON(ok));
    } else if (arg == "abort") {
      GtkWidget* abort = dialog_button(dialog, "Abort");
      if (abort) gtk_button_clicked(GTK_BUTTON(abort));
    } else if (arg == "escape") {
      gdk_test_simulate_key(dialog->window, -1, -1, GDK_Escape, GdkModifierType(0), GDK_KEY_PRESS);
    } else if (arg == "return") {
      gdk_test_simulate_key(dialog->window, -1, -1, GDK_Return, GdkModifierType(0), GDK_KEY_PRESS);
      gdk_test_simulate_key(dialog->window, -1, -1, GDK_Return, GdkModifierType(0),
                            GDK_KEY_RELEASE);
    } else if (arg == "close") {
      send_delete(dialog);
    }
    open_dialog = nullptr;  // answered; the next dialog step waits for a new one
    return true;
  }
  // Everything else works on the drawn main window with no dialog in front.
  if (!main_window || !main_exposed) return false;
  if (verb == "shown") return true;
  if (open_dialog && verb != "key" && verb != "screenshot") return false;
  if (verb == "dump") {
    dump();
  } else if (verb == "click") {
    GtkWidget* w = find_named(main_window, arg.c_str());
    if (w && GTK_IS_BUTTON(w)) {
      if (!pointable(w)) return false;
      simulate_click(w);
    } else {
      Line("error")("action", action);
    }
  } else if (verb == "killclick") {
    gchar** parts = g_strsplit(arg.c_str(), ":", 3);
    GtkWidget* w = parts[0] ? find_named(main_window, parts[0]) : nullptr;
    if (w && GTK_IS_BUTTON(w) && parts[1] && parts[2]) {
      if (!pointable(w)) {
        g_strfreev(parts);
        return false;
      }
      kill_min_us = std::max(0.001, std::atof(parts[1]));
      kill_max_us = std::max(kill_min_us, std::atof(parts[2]));
      g_signal_add_emission_hook(g_signal_lookup("clicked", GTK_TYPE_BUTTON), 0,
                                 on_clicked_arm_kill, nullptr, nullptr);
      simulate_click(w);
    } else {
      Line("error")("action", action);
    }
    g_strfreev(parts);
  } else if (verb == "key") {
    simulate_key(arg);
  } else if (verb == "select") {
    const size_t c = arg.find(':');
    GtkWidget* w = find_named(main_window, arg.substr(0, c).c_str());
    if (w && GTK_IS_COMBO_BOX(w))
      gtk_combo_box_set_active(GTK_COMBO_BOX(w), std::atoi(arg.substr(c + 1).c_str()));
    else
      Line("error")("action", action);
  } else if (verb == "close") {
    send_delete(main_window);
  } else if (verb == "screenshot") {
    screenshot(arg);
  } else if (verb == "redraw") {
    gtk_widget_queue_draw(main_window);
  } else if (verb == "ping") {
    send_ping();
  } else {
    Line("error")("action", action)("message", "unknown step");
  }
  return true;
}

// One step per tick. The tick has a low priority, so it only comes round when
// the events a step caused (and the handlers they ran) have been dealt with.
gboolean drive(gpointer) {
  if (next_action < actions.size() && step(actions[next_action])) {
    Line("done")("action", actions[next_action])("time",
                                                 static_cast<long>(g_get_real_time() / 1000));
    ++next_action;
    // Pull in the events the X server made for this step before the next tick.
    gdk_display_sync(gdk_display_get_default());
  }
  return TRUE;
}

gboolean on_deadline(gpointer) {
  Line("timeout")("pending", next_action < actions.size() ? actions[next_action] : "");
  std::_Exit(99);
}

// A setting from the environment, or else from the settings file.
const char* setting(const char* name) {
  if (const char* value = g_getenv(name)) return value;
  static std::vector<std::string> lines = [] {
    std::vector<std::string> all;
    gchar* text = nullptr;
    if (g_file_get_contents("/etc/korvinet-probe.conf", &text, nullptr, nullptr)) {
      gchar** split = g_strsplit(text, "\n", -1);
      for (gchar** l = split; *l; ++l) all.emplace_back(*l);
      g_strfreev(split);
      g_free(text);
    }
    return all;
  }();
  const std::string prefix = std::string(name) + "=";
  for (const std::string& line : lines)
    if (line.compare(0, prefix.size(), prefix) == 0) return line.c_str() + prefix.size();
  return nullptr;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
  if (const char* path = setting("PROBE_OUT")) {
    if (FILE* f = std::fopen(path, "a")) out = f;
  }
  if (const char* list = setting("PROBE_ACTIONS")) {
    std::string all = list;
    size_t start = 0;
    while (start <= all.size()) {
      const size_t end = all.find(';', start);
      std::string item =
          all.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!item.empty()) actions.push_back(item);
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  // 0: no deadline, for a program someone uses by hand.
  const char* timeout = setting("PROBE_TIMEOUT");
  if (const int seconds = timeout ? std::atoi(timeout) : 30; seconds > 0)
    g_timeout_add_seconds(seconds, on_deadline, nullptr);
  g_type_class_unref(g_type_class_ref(GTK_TYPE_WIDGET));  // registers the signals
  g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, on_map, nullptr, nullptr);
  g_timeout_add_full(G_PRIORITY_LOW, 20, drive, nullptr, nullptr);
  gdk_window_add_filter(gdk_get_default_root_window(), on_root_event, nullptr);
  Line("probe")("pid", static_cast<long>(getpid()));
}
