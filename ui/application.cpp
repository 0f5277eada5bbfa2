#include "ui/application.h"

#include <gtk/gtk.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>

#include "core/scaling.h"
#include "ui/artwork.h"
#include "ui/dialogs.h"
#include "ui/handles.h"

namespace ui {

TApplication Application;

namespace {

std::unique_ptr<TForm> main_form;

// The executable's file name without its directory and extension.
std::string title_from(const char* argv0) {
  std::string name = argv0 ? argv0 : "";
  if (const size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

}  // namespace

void TApplication::Initialize(int& argc, char**& argv) {
  gtk_init(&argc, &argv);
  title_ = title_from(argc > 0 ? argv[0] : nullptr);
  // Every window of the program carries its icon, message boxes included.
  if (const GObjectPtr<GdkPixbuf> icon(artwork::icon()); icon)
    gtk_window_set_default_icon(icon.get());
}

void TApplication::CreateForm(std::unique_ptr<TForm> form) { main_form = std::move(form); }

void TApplication::Run() {
  // A creation handler that asked to end the program leaves the window unshown.
  if (!terminated_ && !main_form->Closed()) main_form->Show();
  do {
    gtk_main_iteration_do(!terminated_);
  } while (!terminated_);
  main_form.reset();
}

void TApplication::ShowException(const std::exception& error) {
  if (ShowErrorDialog(title_, error.what()) == ErrorChoice::Abort) {
    main_form.reset();
    std::exit(0);
  }
}

int TApplication::ScreenPpi() {
  // The resolution is only known once the settings object exists.
  gtk_settings_get_default();
  GdkScreen* screen = gdk_screen_get_default();
  return core::screen_ppi(gdk_screen_get_resolution(screen), gdk_screen_get_width(screen),
                          gdk_screen_get_width_mm(screen));
}

}  // namespace ui
