#pragma once

#include <exception>
#include <string>

namespace ui {

/// The application object: the toolkit, the main loop, termination, and the
/// standard error dialog for errors that leave a handler.
class TApplication {
 public:
  /// Initialises the toolkit with the command line (opening the display;
  /// the toolkit ends the process when it cannot) and takes the title from
  /// the executable's name.
  void Initialize(int& argc, char**& argv);
  /// Creates the main window; its creation handler runs before it is shown.
  void CreateForm();
  /// Shows the main window and handles events until termination is
  /// requested, then releases the window.
  void Run();
  /// Asks the loop to end after its current pass.
  void Terminate() { terminated_ = true; }

  /// The standard error dialog for `error`; Abort ends the process with
  /// status 0.
  void ShowException(const std::exception& error);

  /// The screen's pixels per inch as the toolkit sees it now.
  static int ScreenPpi();

 private:
  bool terminated_ = false;
  std::string title_;
};

extern TApplication Application;

}  // namespace ui
