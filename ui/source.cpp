#include "ui/source.h"

#include <optional>

#include "core/apply.h"
#include "core/audit.h"
#include "core/file_error.h"
#include "core/signals.h"
#include "core/utf8.h"
#include "ui/application.h"
#include "ui/artwork.h"
#include "ui/busy.h"
#include "ui/dialogs.h"
#include "ui/frame.h"
#include "ui/handles.h"
#include "ui/names.h"

namespace ui {

namespace {

constexpr const char* kCaption = "Korvinet | " KORVINET_VERSION;

// The OS's own files.
const core::HostPaths kHost;

// Used in turn for every read of the release files.
core::Fd Version;
// The last lines read from the version and build version files.
std::string s, s2;
// The release as read at start: what the activation checks a choice against.
core::Release release;

using enum Control;

// How the window waits and runs: the host's turn waited for with the window
// alive and a note beside it, each command in the terminal with the window
// alive; the window's own audit trail.
core::FaceOf WindowFace(GtkWidget* window) {
  return {core::Face::Window,
          [window](const std::string& path, std::chrono::seconds wait) {
            return TakeTurnWhileBusy(window, path, wait);
          },
          core::in_terminal({}, [window](const std::function<core::Outcome()>& wait) {
            return RunWhileBusy(window, wait);
          })};
}

// One change of the host, as one critical section: a signal that comes
// meanwhile ends the program once the change is done with and recorded.
core::ApplyResult Operate(GtkWidget* window, const core::ApplyRequest& request) {
  core::ApplyResult done;
  {
    const core::HeldSignals held;
    done = core::operate(request, WindowFace(window), kHost, core::to_system_log, Version);
  }
  core::end_if_signalled();
  return done;
}

}  // namespace

TForm1::TForm1() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window_, kMainWindowName);
  gtk_window_set_title(GTK_WINDOW(window_), kCaption);
  gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  if (const GObjectPtr<GdkPixbuf> icon(artwork::icon()); icon)
    gtk_window_set_icon(GTK_WINDOW(window_), icon.get());
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDeleteEvent), this);
  KeepFixedSize(GTK_WINDOW(window_));
  g_signal_connect_after(window_, "realize", G_CALLBACK(OnRealize), this);

  GtkWidget* client = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(window_), client);
  build_controls(controls_, client);
  g_signal_connect(controls_[Button1], "clicked", G_CALLBACK(OnButton1Clicked), this);
  g_signal_connect(controls_[Button2], "clicked", G_CALLBACK(OnButton2Clicked), this);
  gtk_widget_show_all(client);
  gtk_widget_grab_focus(controls_[Button1]);

  Dispatch(&TForm1::FormCreate);
}

TForm1::~TForm1() { gtk_widget_destroy(window_); }

void TForm1::Show() {
  const int ppi = TApplication::ScreenPpi();
  // The field starts at 96, the resolution of the design, so a 96 ppi screen needs no scaling, and
  // repeated calls at one resolution scale once.
  if (ppi != scaled_ppi_) {
    scale_controls(controls_, ppi);
    scaled_ppi_ = ppi;
  }
  ShowCentred(GTK_WINDOW(window_));
}

// Errors leave a handler here, never through the toolkit.
void TForm1::Dispatch(void (TForm1::*handler)()) {
  try {
    (this->*handler)();
  } catch (const std::exception& error) {
    Application.ShowException(error);
  }
}

void TForm1::OnButton1Clicked(GtkButton*, gpointer self) {
  static_cast<TForm1*>(self)->Dispatch(&TForm1::Button1Click);
}

void TForm1::OnButton2Clicked(GtkButton*, gpointer self) {
  static_cast<TForm1*>(self)->Dispatch(&TForm1::Button2Click);
}

gboolean TForm1::OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer) {
  Application.Terminate();
  return TRUE;  // the window is released when the loop has ended
}

// Movable, minimisable and closable; never resized or maximised.
void TForm1::OnRealize(GtkWidget* window, gpointer) {
  gdk_window_set_functions(
      gtk_widget_get_window(window),
      static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_MINIMIZE | GDK_FUNC_CLOSE));
  gdk_window_set_decorations(gtk_widget_get_window(window),
                             static_cast<GdkWMDecoration>(GDK_DECOR_BORDER | GDK_DECOR_TITLE |
                                                          GDK_DECOR_MENU | GDK_DECOR_MINIMIZE));
}

std::string TForm1::Caption(Control label) const {
  return gtk_label_get_text(GTK_LABEL(controls_[label]));
}

void TForm1::SetCaption(Control label, const std::string& text) {
  // The bytes stay as read in s and s2; the label shows what it can of them.
  gtk_label_set_text(GTK_LABEL(controls_[label]), core::displayable_utf8(text).c_str());
}

bool TForm1::Checked(Control radio) const {
  return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(controls_[radio]));
}

std::string TForm1::ComboText() const {
  // GTK returns a newly allocated string, or null when no row is active; the owner frees it and
  // null becomes an empty string.
  const GCharPtr text(gtk_combo_box_get_active_text(GTK_COMBO_BOX(controls_[ComboBox1])));
  return text ? text.get() : "";
}

int TForm1::ItemIndex() const {
  return gtk_combo_box_get_active(GTK_COMBO_BOX(controls_[ComboBox1]));
}

void TForm1::SetItemIndex(int index) {
  GtkComboBox* combo = GTK_COMBO_BOX(controls_[ComboBox1]);
  const int count = gtk_tree_model_iter_n_children(gtk_combo_box_get_model(combo), nullptr);
  // Accepts -1, which clears the selection, up to count - 1. Anything else leaves the selection
  // alone: with one item, SetItemIndex(1) does nothing because 1 >= 1.
  if (index < -1 || index >= count || index == ItemIndex()) return;
  gtk_combo_box_set_active(combo, index);
}

std::string TForm1::Item(int index) const {
  GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(controls_[ComboBox1]));
  GtkTreeIter iter;
  if (!gtk_tree_model_iter_nth_child(model, &iter, nullptr, index)) return "";
  gchar* raw = nullptr;
  // The model hands out a copy of the string in column 0, which the caller must free.
  gtk_tree_model_get(model, &iter, 0, &raw, -1);
  const GCharPtr text(raw);
  return text ? text.get() : "";
}

void TForm1::AppendItem(const std::string& text) {
  gtk_combo_box_append_text(GTK_COMBO_BOX(controls_[ComboBox1]), text.c_str());
}

void TForm1::ShowRelease(const core::Release& read) {
  const std::string version_caption = std::string(core::kVersionCaption) + " ";
  const std::string build_caption = std::string(core::kBuildCaption) + " ";
  if (read.version) {
    s = *read.version;
    SetCaption(Label2, version_caption + s);
  }
  if (read.build) {
    s2 = *read.build;
    SetCaption(Label4, build_caption + s2);
  }
  if (read.error) throw EInOutError(core::file_error_message(read.error));
}

void TForm1::FormCreate() {
  release = core::read_release(kHost, Version);
  if (!release.present) {
    ShowMessage(core::say(core::Message::NoOs));
    Application.Terminate();
    Close();
    return;
  }
  ShowRelease(release);
  for (const std::string& branch : release.offered()) AppendItem(branch);
  SetItemIndex(1);
}

void TForm1::Button1Click() {
  core::ApplyRequest request;
  request.refresh = true;
  request.release = release;
  if (!Checked(RadioButton1)) {
    request.choice.subtree = core::Subtree::Frozen;
    if (!ComboText().empty()) request.choice.branch = Item(ItemIndex());
  }
  const core::ApplyResult done = Operate(window_, request);
  ShowMessage(done.message);
  if (done.status == core::Result::Refused) {
    SetItemIndex(1);  // the installed release, when it is offered
    return;
  }
  if (done.status == core::Result::Busy || done.status == core::Result::Interrupted) return;
  // Before the update can be clicked: other entries that would take it
  // elsewhere than the user chose.
  for (const std::string& note : done.warnings) ShowMessage(note);
  if (!core::update_follows(core::Face::Window, done.status)) return;
  set_cursor(controls_[Button2], Cursor::Hand);
  gtk_widget_set_sensitive(controls_[Button2], TRUE);
}

void TForm1::Button2Click() {
  core::ApplyRequest request;
  request.action = core::ApplyRequest::Action::Update;
  // The release as the labels show it now: read at start or after the last update.
  core::Release shown;
  shown.present = true;
  shown.version = s;
  shown.build = s2;
  request.release = shown;
  const core::ApplyResult done = Operate(window_, request);
  if (!done.release_after) {  // the host's turn was not had: nothing was run
    ShowMessage(done.message);
    return;
  }
  ShowRelease(*done.release_after);
  ShowMessage(done.message);
}

}  // namespace ui
