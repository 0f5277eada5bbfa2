// The benchmark's floor: the same window as Korvinet's written in the most
// direct way with GTK 2 (the same kinds of controls, fonts, banner and icon),
// with none of the program's own work.
#include <gtk/gtk.h>

#include <initializer_list>

#include "ui/artwork.h"

namespace {

// Gives the caller a reference of its own to release with g_object_unref; `type` names the format,
// so the loader does not have to detect it from the data.
GdkPixbuf* decode(const unsigned char* data, unsigned long size, const char* type) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, nullptr);
  gdk_pixbuf_loader_write(loader, data, size, nullptr);
  // Closing tells the loader that no more data will come, so it finishes the picture; it has to be
  // done before the loader is released.
  gdk_pixbuf_loader_close(loader, nullptr);
  // The loader owns the pixbuf it hands out, so a reference is taken before the loader goes;
  // without it the picture would go too.
  GdkPixbuf* pixbuf = GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
  g_object_unref(loader);
  return pixbuf;
}

void font(GtkWidget* w, const char* family, int px, bool bold) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, family);
  // An absolute size is in pixels, not points, so the text does not grow with the screen's DPI;
  // Pango counts in 1/PANGO_SCALE units, so 16 px is passed as 16 * 1024 = 16384.
  pango_font_description_set_absolute_size(d, px * PANGO_SCALE);
  pango_font_description_set_weight(d, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  // A button's text is drawn by its child label, which does not take over a font set on the
  // button.
  gtk_widget_modify_font(GTK_IS_BUTTON(w) ? gtk_bin_get_child(GTK_BIN(w)) : w, d);
  pango_font_description_free(d);
}

void colour(GtkWidget* w, guint16 r, guint16 g, guint16 b) {
  // Widens 8-bit channels to GDK's 16 bits over the full range: 255 * 257 = 65535, 128 * 257 =
  // 32896.
  const GdkColor c{0, guint16(r * 257), guint16(g * 257), guint16(b * 257)};
  gtk_widget_modify_fg(w, GTK_STATE_NORMAL, &c);
}

// A size of -1 keeps the widget's natural one: the combo box gets 100 by its own height. Returning
// `w` lets a call be nested in font() or colour().
GtkWidget* put(GtkWidget* fixed, GtkWidget* w, int x, int y, int width = -1, int height = -1) {
  gtk_fixed_put(GTK_FIXED(fixed), w, x, y);
  if (width > 0 || height > 0) gtk_widget_set_size_request(w, width, height);
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  // Must precede every other GTK call; it also loads the modules named in GTK_MODULES.
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Floor");
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GdkPixbuf* icon = decode(ui::artwork::icon_ico, ui::artwork::icon_ico_size, "ico");
  gtk_window_set_icon(GTK_WINDOW(window), icon);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* fixed = gtk_fixed_new();
  gtk_widget_set_size_request(fixed, 640, 480);
  gtk_container_add(GTK_CONTAINER(window), fixed);

  GtkWidget* button1 =
      put(fixed, gtk_button_new_with_label("Активировать репозитории ОС"), 400, 136, 232, 74);
  font(button1, "PT Astra Fact", 11, true);
  GdkPixbuf* banner = decode(ui::artwork::banner_jpg, ui::artwork::banner_jpg_size, "jpeg");
  GtkWidget* image = put(fixed, gtk_image_new_from_pixbuf(banner), 0, 0, 640, 90);
  // Keeps the picture at the top left of its 640x90 area; the default would centre it.
  gtk_misc_set_alignment(GTK_MISC(image), 0, 0);
  font(put(fixed, gtk_label_new("Поддерево основных репозиториев:"), 8, 104), "Sans", 16, true);

  GtkWidget* frame = put(fixed, gtk_frame_new(nullptr), 8, 136, 384, 74);
  // A frame holds a single child, so the controls go in a second fixed container, and their
  // positions count from its corner, not the window's.
  GtkWidget* panel = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(frame), panel);
  GtkWidget* stable =
      put(panel, gtk_radio_button_new_with_label(nullptr, "Stable - обновить пакеты"), 16, 8);
  GtkWidget* frozen = put(panel,
                          gtk_radio_button_new_with_label_from_widget(
                              GTK_RADIO_BUTTON(stable), "Frozen - зафиксировать пакеты:"),
                          16, 40);
  // The first button of a radio group starts out active; setting this one clears `stable`.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(frozen), TRUE);
  GtkWidget* combo = put(panel, gtk_combo_box_new_text(), 270, 37, 100, -1);
  for (const char* item : {"", "1.8.3", "1.8.4", "1.8.5", "1.8.6", "1.8.7"})
    gtk_combo_box_append_text(GTK_COMBO_BOX(combo), item);
  // Entry 0 is the blank one, so 1 shows "1.8.3".
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 1);

  GtkWidget* label2 = put(fixed, gtk_label_new("Версия ОС: 1.8.3"), 8, 448);
  font(label2, "PT Astra Fact", 16, false);
  colour(label2, 0, 128, 0);
  font(put(fixed,
           gtk_label_new("Интернет-репозитории Astra Linux предназначены для обеспечения\n"
                         "процедуры обновления ОС при наличии доступа в Интернет и позволяют\n"
                         "выполнять установку и обновление пакетов с помощью стандартных\n"
                         "установщиков пакетов"),
           8, 224),
       "PT Astra Fact", 16, false);
  GtkWidget* button2 = put(fixed, gtk_button_new_with_label("Проверить и установить обновления ОС"),
                           8, 320, 624, 74);
  font(button2, "PT Astra Fact", 16, true);
  gtk_widget_set_sensitive(button2, FALSE);
  GtkWidget* label4 = put(fixed, gtk_label_new("Оперативное обновление: 1.8.3.2"), 8, 424);
  font(label4, "PT Astra Fact", 16, false);
  colour(label4, 255, 0, 0);
  colour(put(fixed, gtk_label_new("© 2026 korvinet.ru"), 499, 452), 128, 128, 128);
  // An event box has a window of its own to paint a background on, which makes it a plain 624x5
  // bar.
  GtkWidget* shape = put(fixed, gtk_event_box_new(), 8, 408, 624, 5);
  const GdkColor white{0, 65535, 65535, 65535};
  gtk_widget_modify_bg(shape, GTK_STATE_NORMAL, &white);

  gtk_widget_show_all(window);
  gtk_widget_grab_focus(button1);
  gtk_main();
  // Drops the references decode() returned; the image and the window held their own.
  g_object_unref(banner);
  g_object_unref(icon);
  return 0;
}
