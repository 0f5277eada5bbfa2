#include "ui/dialogs.h"

#include <gtk/gtk.h>

#include "core/messages.h"
#include "core/utf8.h"
#include "ui/frame.h"

namespace ui {

namespace {

constexpr int kAbortResponse = 1;

// The toplevel that has the focus, or failing that the main window once it
// is on screen: boxes stay above it.
GtkWindow* focused_window() {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* focused = nullptr;
  GtkWindow* shown = nullptr;
  for (GList* item = toplevels; item; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    if (!gtk_widget_get_mapped(GTK_WIDGET(window)) || GTK_IS_DIALOG(window)) continue;
    if (gtk_window_has_toplevel_focus(window)) focused = window;
    if (!shown) shown = window;
  }
  g_list_free(toplevels);
  return focused ? focused : shown;
}

// Builds a modal message dialog kept above the focused window (run_box
// shows it centred).
GtkWidget* new_box(GtkMessageType type, GtkButtonsType buttons, const std::string& text) {
  GtkWidget* box =
      gtk_message_dialog_new(focused_window(), GTK_DIALOG_MODAL, type, buttons, "%s", text.c_str());
  KeepBoxInView(GTK_WINDOW(box));
  // A screen reader reads an alert out at once, with its text (from the
  // label: the same text as its description too would be read twice).
  atk_object_set_role(gtk_widget_get_accessible(box), ATK_ROLE_ALERT);
  return box;
}

// Runs the box to its end and destroys it; the answer it got.
int run_box(GtkWidget* box) {
  ShowCentred(GTK_WINDOW(box));
  const int response = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  return response;
}

// The error's message made valid UTF-8 and ended by a period, then the
// OK / Abort advice.
std::string error_dialog_text(const std::string& message) {
  std::string text = core::displayable_utf8(message);
  if (!text.empty() && text.back() != '.') text += '.';
  return core::say(core::Message::ErrorAdvice, {{"message", text}});
}

}  // namespace

void ShowMessage(const std::string& text) {
  GtkWidget* box = new_box(GTK_MESSAGE_INFO, GTK_BUTTONS_OK, core::displayable_utf8(text));
  gtk_window_set_title(GTK_WINDOW(box), "");
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  run_box(box);
}

ErrorChoice ShowErrorDialog(const std::string& title, const std::string& message) {
  GtkWidget* box = new_box(GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, error_dialog_text(message));
  gtk_window_set_title(GTK_WINDOW(box), core::displayable_utf8(title).c_str());
  const std::string abort = core::say(core::Message::AbortButton);
  gtk_dialog_add_buttons(GTK_DIALOG(box), GTK_STOCK_OK, GTK_RESPONSE_OK, abort.c_str(),
                         kAbortResponse, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  return run_box(box) == kAbortResponse ? ErrorChoice::Abort : ErrorChoice::Ok;
}

}  // namespace ui
