/*
 * Reads live GTK widgets and writes what it finds as events. dump writes the "window" line and
 * then has dump_widget walk the tree, parents before children; find_named walks the same public
 * children, so neither reaches the internal parts of a composite widget. The main window must be
 * realized and have a child before dump or screenshot runs, as both use its GDK window for the
 * screen position and that child for the client size.
 */
#include "widgets.h"

#include <cstdio>
#include <cstring>

#include "events.h"

namespace probe {

namespace {

// Empty for other kinds of widget. The combo box hands out a newly allocated string, which is
// freed here; the label and button strings stay the widget's own.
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
  // A button without a label as its direct child, such as one holding a box or an image, is
  // described by its own style instead.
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
  // "none" means there is no input window to ask, "default" that the window has no cursor of its
  // own and shows its parent's.
  if (!window) return "none";
  GdkCursor* cursor = gdk_window_get_cursor(window);
  if (!cursor) return "default";
  const GdkCursorType type = gdk_cursor_get_cursor_type(cursor);
  if (type == GDK_HAND2) return "hand";
  return "other";
}

// The focus is on the widget or on an internal part of it (a combo box's button).
bool has_focus_within(GtkWidget* main_window, GtkWidget* w) {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(main_window));
  return focus && (focus == w || (GTK_IS_COMBO_BOX(w) && gtk_widget_is_ancestor(focus, w)));
}

void dump_widget(GtkWidget* main_window, GtkWidget* w) {
  const char* name = gtk_widget_get_name(w);
  // GTK gives the type name, such as "GtkLabel", for a widget that was never named, so the prefix
  // marks the unnamed ones. They get no line, but their children are still visited below. The main
  // window is left out because dump has already described it.
  if (std::strncmp(name, "Gtk", 3) != 0 && w != main_window) {
    int x = 0, y = 0;
    // Positions are relative to the client area, not to the screen.
    gtk_widget_translate_coordinates(w, gtk_bin_get_child(GTK_BIN(main_window)), 0, 0, &x, &y);
    GtkWidget* tw = text_widget(w);
    const PangoFontDescription* font = gtk_widget_get_style(tw)->font_desc;
    const auto hex = [](const GdkColor& c) {
      // GdkColor channels have 16 bits and the shift keeps the upper 8, so 0xffff becomes ff. Six
      // digits and the terminator fit the buffer.
      char text[8];
      std::snprintf(text, sizeof text, "%02x%02x%02x", c.red >> 8, c.green >> 8, c.blue >> 8);
      return std::string(text);
    };
    // Named rather than temporary, so that the fields for particular types can still be added. It
    // is written when this block ends, before the lines of any children.
    Line line("widget");
    // Flags go through the long overload and come out as 0 or 1. font_px is only known for an
    // absolute size: 13312 Pango units / 1024 = 13, while a size in points gives -1.
    line("name", name)("type", G_OBJECT_TYPE_NAME(w))("x", x)("y", y)("w", w->allocation.width)(
        "h", w->allocation.height)("text", widget_text(w))("sensitive", gtk_widget_is_sensitive(w))(
        "visible", gtk_widget_get_visible(w))("focus", has_focus_within(main_window, w))(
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
        // The separator depends on the count, not on the text so far, so an empty first entry
        // still shows: "" and "b" give "|b". Column 0 must hold strings.
        items += std::string(count++ ? "|" : "") + (item ? item : "");
        g_free(item);
      }
      line("items", items)("count", count)("index", gtk_combo_box_get_active(GTK_COMBO_BOX(w)));
    }
    // Only this storage type is sure to have a pixbuf to measure.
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
    for (GList* c = children; c; c = c->next) dump_widget(main_window, GTK_WIDGET(c->data));
    // The list is the caller's to free, the widgets in it are not.
    g_list_free(children);
  }
}

}  // namespace

// Depth first, so with duplicate names the first one met wins, and a parent comes before its
// children. A null root gives null, which lets callers search before the main window is known.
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

void dump(GtkWidget* main_window, long exposes) {
  GtkWindow* win = GTK_WINDOW(main_window);
  int x = 0, y = 0;
  gdk_window_get_origin(main_window->window, &x, &y);
  GtkWidget* client = gtk_bin_get_child(GTK_BIN(main_window));
  GdkPixbuf* icon = gtk_window_get_icon(win);
  GdkScreen* screen = gtk_widget_get_screen(main_window);
  // A temporary, so this line is written at the end of the statement and precedes the widget
  // lines.
  Line("window")("title", gtk_window_get_title(win) ?: "")("x", x)("y", y)(
      "w", client->allocation.width)("h", client->allocation.height)(
      "resizable", gtk_window_get_resizable(win))("screen_w", gdk_screen_get_width(screen))(
      "screen_h", gdk_screen_get_height(screen))("icon_w", icon ? gdk_pixbuf_get_width(icon) : 0)(
      "icon_h", icon ? gdk_pixbuf_get_height(icon) : 0)("exposes", exposes)(
      "busy", busy_cursor_shown(main_window));
  dump_widget(main_window, main_window);
}

// An input-only child window with the watch cursor over the client area.
bool busy_cursor_shown(GtkWidget* main_window) {
  // The list from peek belongs to GDK and must not be freed, unlike the one from
  // gtk_container_get_children.
  for (GList* c = gdk_window_peek_children(main_window->window); c; c = c->next) {
    GdkWindow* child = GDK_WINDOW(c->data);
    GdkCursor* cursor = gdk_window_get_cursor(child);
    // A hidden window that still carries the watch cursor does not count as busy.
    if (gdk_window_is_visible(child) && cursor && gdk_cursor_get_cursor_type(cursor) == GDK_WATCH)
      return true;
  }
  return false;
}

// main_window may be null, for a dialog mapped before the main window; main_shown is then 0. A
// dialog that is not a message dialog keeps an empty text and the icon "none".
void record_dialog(GtkWidget* dialog, GtkWidget* main_window) {
  std::string text, secondary, icon = "none", buttons;
  if (GTK_IS_MESSAGE_DIALOG(dialog)) {
    gchar* t = nullptr;
    gchar* st = nullptr;
    GtkMessageType type;
    // g_object_get returns copies of the strings, to be freed here, and null for a text that is
    // not set.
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
  GtkWindowPosition position;
  g_object_get(dialog, "window-position", &position, nullptr);
  Line("dialog")("title", gtk_window_get_title(GTK_WINDOW(dialog)) ?: "")("text", text)(
      "secondary", secondary)("icon", icon)("buttons", buttons)(
      "modal", gtk_window_get_modal(GTK_WINDOW(dialog)))(
      "parent", parent ? gtk_widget_get_name(GTK_WIDGET(parent)) : "")(
      "centred", position == GTK_WIN_POS_CENTER || position == GTK_WIN_POS_CENTER_ALWAYS)(
      "main_shown", main_window && gtk_widget_get_mapped(main_window))("time", now_ms());
}

// Compares with the label as set on the button, which for a stock button is the stock id, so
// callers pass GTK_STOCK_OK and not the words on screen. If several buttons match, the last is
// returned; null if none does.
GtkWidget* dialog_button(GtkWidget* dialog, const std::string& label) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(GTK_DIALOG(dialog)->action_area));
  GtkWidget* found = nullptr;
  for (GList* c = children; c; c = c->next) {
    const char* l = GTK_IS_BUTTON(c->data) ? gtk_button_get_label(GTK_BUTTON(c->data)) : nullptr;
    // The null test comes first because a std::string must not be compared with a null pointer.
    if (l && label == l) found = GTK_WIDGET(c->data);
  }
  g_list_free(children);
  return found;
}

void screenshot(GtkWidget* main_window, const std::string& path) {
  int x = 0, y = 0;
  gdk_window_get_origin(main_window->window, &x, &y);
  GtkWidget* client = gtk_bin_get_child(GTK_BIN(main_window));
  const int w = client->allocation.width, h = client->allocation.height;
  // The pixels come from the root window, so whatever lies over the main window, such as a dialog,
  // is in the picture too.
  GdkPixbuf* shot = gdk_pixbuf_get_from_drawable(nullptr, gdk_get_default_root_window(), nullptr, x,
                                                 y, 0, 0, w, h);
  GError* error = nullptr;
  // Without a pixbuf the save is not tried and error stays null, which is what selects "no pixels"
  // below.
  if (!shot || !gdk_pixbuf_save(shot, path.c_str(), "png", &error, nullptr)) {
    Line("error")("action", "screenshot")("message", error ? error->message : "no pixels");
    if (error) g_error_free(error);
  } else {
    Line("screenshot")("path", path)("w", w)("h", h);
  }
  if (shot) g_object_unref(shot);
}

}  // namespace probe
