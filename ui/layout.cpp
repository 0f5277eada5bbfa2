/*
 * Builds the main window's controls from one constant table and gives them their look, tab order,
 * cursors, screen-reader names and scaled geometry. build_controls walks the table once, creating,
 * styling and placing each widget and storing it in Widgets, where the later passes find it.
 * scale_controls then sets positions, sizes and fonts from the same table, and can run again for
 * another resolution. Cursors take a separate path: the wanted shape is kept on the widget and put
 * on its input windows when it is mapped, or at once through set_cursor.
 */
#include "ui/layout.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/scaling.h"
#include "ui/artwork.h"
#include "ui/handles.h"

namespace ui {

namespace {

// Rows of kControls point at these colours, so they have to stay objects with static storage.
constexpr Colour kGreen{0, 128, 0};
constexpr Colour kRed{255, 0, 0};
constexpr Colour kGrey{128, 128, 128};
constexpr Colour kWhite{255, 255, 255};

constexpr const char* kFact = "PT Astra Fact";

using enum Control;
using enum Kind;
using enum Cursor;

// clang-format off
constexpr std::array<ControlSpec, kControlCount> kControls = {{
  // id            name            kind         parent  left top  width height text
  //   font family  px  bold   colour   cursor      tab  checked enabled
  {Button1,      "Button1",      PushButton,  Window, 400, 136, 232, 74, "Активировать репозитории ОС",
     kFact,  11, true,  nullptr,  Hand,       0,  false, true},
  {Image1,       "Image1",       Picture,     Window,   0,   0, 640, 90, nullptr,
     nullptr, 0, false, nullptr,  Default,   -1,  false, true},
  {Label1,       "Label1",       Label,       Window,   8, 104, 308, 23, "Поддерево основных репозиториев:",
     "Sans", 16, true,  nullptr,  Default,   -1,  false, true},
  {Panel1,       "Panel1",       Panel,       Window,   8, 136, 384, 74, nullptr,
     nullptr, 0, false, nullptr,  Default,    1,  false, true},
  {RadioButton1, "RadioButton1", RadioButton, Panel1,  16,   8, 202, 21, "Stable - обновить пакеты",
     nullptr, 0, false, nullptr,  Hand,       0,  false, true},
  {RadioButton2, "RadioButton2", RadioButton, Panel1,  16,  40, 247, 21, "Frozen - зафиксировать пакеты:",
     nullptr, 0, false, nullptr,  Hand,       1,  true,  true},
  {ComboBox1,    "ComboBox1",    ComboBox,    Panel1, 270,  37, 100, 29, "",
     nullptr, 0, false, nullptr,  Hand,       2,  false, true},
  {Label2,       "Label2",       Label,       Window,   8, 448,  94, 21, core::kVersionCaption,
     kFact,  16, false, &kGreen,  Default,   -1,  false, true},
  {Label3,       "Label3",       Label,       Window,   8, 224, 614, 84,
     "Интернет-репозитории Astra Linux предназначены для обеспечения\n"
     "процедуры обновления ОС при наличии доступа в Интернет и позволяют\n"
     "выполнять установку и обновление пакетов с помощью стандартных\n"
     "установщиков пакетов",
     kFact,  16, false, nullptr,  Default,   -1,  false, true},
  {Button2,      "Button2",      PushButton,  Window,   8, 320, 624, 74, "Проверить и установить обновления ОС",
     kFact,  16, true,  nullptr,  NotAllowed, 2,  false, false},
  {Label4,       "Label4",       Label,       Window,   8, 424, 219, 21, core::kBuildCaption,
     kFact,  16, false, &kRed,    Default,   -1,  false, true},
  {Label5,       "Label5",       Label,       Window, 499, 452, 133, 17, "© 2026 korvinet.ru",
     nullptr, 0, false, &kGrey,   Default,   -1,  false, true},
  {Shape1,       "Shape1",       Shape,       Window,   8, 408, 624,  5, nullptr,
     nullptr, 0, false, &kWhite,  Default,   -1,  false, true},
}};
// clang-format on

// What a screen reader needs beyond what the toolkit tells it: the banner
// described, the panel and the list named by the texts that label them, the
// white rectangle known as the separator it is.
struct AccessibleSpec {
  Control id;
  AtkRole role;         // ATK_ROLE_INVALID: the toolkit's own
  const char* name;     // nullptr: the toolkit's own, or the label's text
  Control labelled_by;  // Window: none
};

// clang-format off
constexpr AccessibleSpec kAccessible[] = {
  {Image1,    ATK_ROLE_IMAGE,     "Активация репозиториев", Window},
  {Panel1,    ATK_ROLE_PANEL,     nullptr,                  Label1},
  {ComboBox1, ATK_ROLE_INVALID,   nullptr,                  RadioButton2},
  {Shape1,    ATK_ROLE_SEPARATOR, nullptr,                  Window},
};
// clang-format on

// The panel's single-line border is one pixel wide; its client area, where
// the children sit, starts inside it.
constexpr int kPanelBorder = 1;

// Widens 8-bit channels to GDK's 16 bits: 257 is 65535 / 255, so 0 stays 0, 128 becomes 32896 and
// 255 becomes 65535.
GdkColor gdk_colour(const Colour& c) {
  return GdkColor{0, static_cast<guint16>(c.r * 257), static_cast<guint16>(c.g * 257),
                  static_cast<guint16>(c.b * 257)};
}

// The returned pointer is borrowed from the statics, so callers must not unref it. Default gives
// nullptr, with which a GDK window takes its parent's cursor.
GdkCursor* gdk_cursor(Cursor cursor) {
  // Made once and kept for the life of the process.
  static CursorPtr hand, not_allowed;
  if (cursor == Hand) {
    if (!hand) hand.reset(gdk_cursor_new(GDK_HAND2));
    return hand.get();
  }
  if (cursor == NotAllowed) {
    if (!not_allowed) {
      GdkDisplay* display = gdk_display_get_default();
      // A cursor theme may lack either name, in which case the lookup returns null; the last
      // resort comes from the standard X cursor font and needs no theme name.
      not_allowed.reset(gdk_cursor_new_from_name(display, "not-allowed"));
      if (!not_allowed) not_allowed.reset(gdk_cursor_new_from_name(display, "crossed_circle"));
      if (!not_allowed) not_allowed.reset(gdk_cursor_new(GDK_X_CURSOR));
    }
    return not_allowed.get();
  }
  return nullptr;
}

// A button's pointer shape lives on its input window; a combo box keeps one
// inside, on its drop-down button.
void apply_cursor(GtkWidget* widget, gpointer cursor) {
  // The event window exists only while the button is realized; before that there is nothing to set
  // the cursor on.
  if (GTK_IS_BUTTON(widget) && gtk_widget_get_realized(widget) && GTK_BUTTON(widget)->event_window)
    gdk_window_set_cursor(GTK_BUTTON(widget)->event_window, static_cast<GdkCursor*>(cursor));
  // forall, unlike foreach, also visits internal children, which is how the recursion reaches the
  // button inside a combo box.
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), apply_cursor, cursor);
}

const char* kCursorKey = "korvinet-cursor";

// Reads the shape at map time rather than fixing it when the handler is connected, so a value
// stored by set_cursor in the meantime is the one applied.
void on_map_apply_cursor(GtkWidget* widget, gpointer) {
  const auto cursor =
      static_cast<Cursor>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), kCursorKey)));
  apply_cursor(widget, gdk_cursor(cursor));
}

// Draws in the panel's own window, so coordinates start at 0, 0 whatever the panel's place on the
// form.
gboolean on_panel_expose(GtkWidget* panel, GdkEventExpose*, gpointer) {
  GtkStyle* style = gtk_widget_get_style(panel);
  GdkWindow* window = gtk_widget_get_window(panel);
  const GtkAllocation& a = panel->allocation;
  const int w = a.width, h = a.height;
  // The single-line border, then a one-pixel raised bevel just inside it.
  gdk_draw_rectangle(window, style->black_gc, FALSE, 0, 0, w - 1, h - 1);
  GdkGC* light = style->light_gc[GTK_STATE_NORMAL];
  GdkGC* dark = style->dark_gc[GTK_STATE_NORMAL];
  // In a 384 by 74 panel the light lines run along row 1 and column 1, ending at column 381 and
  // row 71; the dark ones take column 382 and row 72, just inside the border.
  gdk_draw_line(window, light, 1, 1, w - 3, 1);
  gdk_draw_line(window, light, 1, 1, 1, h - 3);
  gdk_draw_line(window, dark, w - 2, 1, w - 2, h - 2);
  gdk_draw_line(window, dark, 1, h - 2, w - 2, h - 2);
  return FALSE;  // let the panel draw its children
}

// The widget that shows a control's text: a button's own label child.
GtkWidget* text_widget(GtkWidget* widget) {
  // Font and text colour changes are not passed on to child widgets, so for a button, radio
  // buttons included, they must be made on the label inside it.
  return GTK_IS_BUTTON(widget) ? gtk_bin_get_child(GTK_BIN(widget)) : widget;
}

// Returns a new widget that gtk_fixed_put later takes over. radio_group carries the group from one
// radio button to the next, so the caller must pass the same variable for every row, starting at
// null.
GtkWidget* create(const ControlSpec& c, GSList*& radio_group) {
  switch (c.kind) {
    case PushButton:
      return gtk_button_new_with_label(c.text);
    case Picture: {
      GtkWidget* image = gtk_image_new();
      GObjectPtr<GdkPixbuf> banner(artwork::banner());
      // The image takes its own reference, so the local one can be dropped. Without a banner the
      // picture stays empty but still gets its size from scale_controls.
      if (banner) gtk_image_set_from_pixbuf(GTK_IMAGE(image), banner.get());
      // Drawn at its own size from the top-left corner, never stretched.
      gtk_misc_set_alignment(GTK_MISC(image), 0, 0);
      return image;
    }
    case Label: {
      GtkWidget* label = gtk_label_new(c.text);
      gtk_misc_set_alignment(GTK_MISC(label), 0, 0);
      return label;
    }
    case Panel: {
      GtkWidget* panel = gtk_fixed_new();
      // Must be set before the panel is realized. Without a window of its own, on_panel_expose
      // would draw the border at the corner of the form's window instead.
      gtk_fixed_set_has_window(GTK_FIXED(panel), TRUE);
      g_signal_connect(panel, "expose-event", G_CALLBACK(on_panel_expose), nullptr);
      return panel;
    }
    case RadioButton: {
      GtkWidget* radio = gtk_radio_button_new_with_label(radio_group, c.text);
      // Each new member becomes the head of the group's list, so the head is read back for the
      // next radio button.
      radio_group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(radio));
      return radio;
    }
    case ComboBox: {
      GtkWidget* combo = gtk_combo_box_new_text();
      // The row's empty text becomes item 0, a blank choice. Branches that TForm1 appends start at
      // 1, which is why it selects index 1 for the first of them.
      gtk_combo_box_append_text(GTK_COMBO_BOX(combo), c.text);
      return combo;
    }
    case Shape:
      // A solid white rectangle: an event box has a window to paint.
      return gtk_event_box_new();
  }
  return nullptr;
}

void style(GtkWidget* widget, const ControlSpec& c) {
  if (c.colour) {
    const GdkColor colour = gdk_colour(*c.colour);
    // The shape has no text, so its colour goes to the background that the event box paints.
    if (c.kind == Shape)
      gtk_widget_modify_bg(widget, GTK_STATE_NORMAL, &colour);
    else
      gtk_widget_modify_fg(text_widget(widget), GTK_STATE_NORMAL, &colour);
  }
  if (c.cursor != Default) {
    g_object_set_data(G_OBJECT(widget), kCursorKey, GINT_TO_POINTER(static_cast<int>(c.cursor)));
    g_signal_connect_after(widget, "map", G_CALLBACK(on_map_apply_cursor), nullptr);
  }
  // The first radio button of a group starts active, and clearing it while it is alone has no
  // effect. RadioButton1 is therefore switched off only when RadioButton2, the checked row, is
  // set.
  if (c.kind == RadioButton) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), c.checked);
  gtk_widget_set_sensitive(widget, c.enabled);
}

// Tab order within each container: its tab stops sorted by their tab index.
void set_focus_chains(const Widgets& widgets) {
  // Tab indexes count separately in each container: the form goes Button1, Panel1, Button2, and
  // the panel RadioButton1, RadioButton2, ComboBox1.
  for (const Control parent : {Window, Panel1}) {
    std::vector<const ControlSpec*> stops;
    for (const ControlSpec& c : kControls)
      if (c.parent == parent && c.tab >= 0) stops.push_back(&c);
    std::sort(stops.begin(), stops.end(),
              [](const ControlSpec* a, const ControlSpec* b) { return a->tab < b->tab; });
    GList* chain = nullptr;
    for (const ControlSpec* c : stops) chain = g_list_append(chain, widgets[c->id]);
    // The container keeps a copy of the list, so this one is freed here; the widgets in it are
    // only borrowed.
    gtk_container_set_focus_chain(GTK_CONTAINER(widgets[parent]), chain);
    g_list_free(chain);
  }
}

std::string label_text(GtkWidget* widget) {
  if (GTK_IS_LABEL(widget)) return gtk_label_get_text(GTK_LABEL(widget));
  const char* text = GTK_IS_BUTTON(widget) ? gtk_button_get_label(GTK_BUTTON(widget)) : nullptr;
  return text ? text : "";
}

// Needs every widget in place, since a row may refer to any control. The relation is set in both
// directions so that it can be followed from either object.
void describe(const Widgets& widgets) {
  for (const AccessibleSpec& a : kAccessible) {
    AtkObject* object = gtk_widget_get_accessible(widgets[a.id]);
    if (a.role != ATK_ROLE_INVALID) atk_object_set_role(object, a.role);
    if (a.labelled_by != Window) {
      AtkObject* label = gtk_widget_get_accessible(widgets[a.labelled_by]);
      atk_object_add_relationship(object, ATK_RELATION_LABELLED_BY, label);
      atk_object_add_relationship(label, ATK_RELATION_LABEL_FOR, object);
      // The text is copied once: a later change to the labelling widget would not alter this name.
      atk_object_set_name(object, label_text(widgets[a.labelled_by]).c_str());
    }
    if (a.name) atk_object_set_name(object, a.name);
  }
}

}  // namespace

// The form is stored first and each row's parent is looked up as its turn comes, so a container's
// row must precede those of its children, as Panel1's does. Positions given here are provisional;
// scale_controls sets the final ones.
void build_controls(Widgets& widgets, GtkWidget* form) {
  widgets[Window] = form;
  GSList* radio_group = nullptr;
  for (const ControlSpec& c : kControls) {
    GtkWidget* widget = create(c, radio_group);
    gtk_widget_set_name(widget, c.name);
    style(widget, c);
    gtk_fixed_put(GTK_FIXED(widgets[c.parent]), widget, c.left, c.top);
    widgets[c.id] = widget;
  }
  set_focus_chains(widgets);
  describe(widgets);
  scale_controls(widgets, core::kDesignPpi);
}

// Works from the design values each time, not from the current sizes, so repeated calls do not
// pile up rounding.
void scale_controls(const Widgets& widgets, int ppi) {
  const auto scaled = [ppi](int design) { return core::scale_size(design, ppi); };
  gtk_widget_set_size_request(widgets[Window], scaled(kFormWidth), scaled(kFormHeight));
  for (const ControlSpec& c : kControls) {
    GtkWidget* widget = widgets[c.id];
    // The border stays one pixel at any resolution, so it is added after scaling: RadioButton1
    // goes to scaled(16) + 1, scaled(8) + 1.
    const int inset = c.parent == Panel1 ? kPanelBorder : 0;
    gtk_fixed_move(GTK_FIXED(widgets[c.parent]), widget, scaled(c.left) + inset,
                   scaled(c.top) + inset);
    switch (c.kind) {
      case PushButton:
      case Picture:
      case Panel:
      case Shape:
        gtk_widget_set_size_request(widget, scaled(c.width), scaled(c.height));
        break;
      case ComboBox:
        // -1 leaves the height to the combo box itself, so the height in its row has no effect.
        gtk_widget_set_size_request(widget, scaled(c.width), -1);
        break;
      case Label:
      case RadioButton:
        break;  // sized by their text
    }
    if (c.font_px > 0) {
      const FontPtr font(pango_font_description_new());
      pango_font_description_set_family(font.get(), c.font_family);
      // An absolute size is in device pixels times PANGO_SCALE, so the toolkit does not apply the
      // screen's resolution a second time; 16 pixels are passed as 16384.
      pango_font_description_set_absolute_size(font.get(),
                                               core::scale_font(c.font_px, ppi) * PANGO_SCALE);
      pango_font_description_set_weight(font.get(),
                                        c.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
      gtk_widget_modify_font(text_widget(widget), font.get());
    }
  }
}

// Storing the shape makes the map handler repeat it if the widget is hidden and shown again;
// applying it now changes a widget already on screen, as when Button2 is enabled.
void set_cursor(GtkWidget* widget, Cursor cursor) {
  g_object_set_data(G_OBJECT(widget), kCursorKey, GINT_TO_POINTER(static_cast<int>(cursor)));
  apply_cursor(widget, gdk_cursor(cursor));
}

}  // namespace ui
