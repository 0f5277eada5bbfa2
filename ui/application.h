#pragma once

#include <exception>
#include <memory>
#include <string>

namespace ui {

/// What the application asks of its main window.
class TForm {
 public:
  virtual ~TForm() = default;
  /// Shows the window.
  virtual void Show() = 0;
  /// Whether its creation handler asked for it never to be shown.
  virtual bool Closed() const = 0;
};

/// The application object: the toolkit, the main loop, termination, and the
/// standard error dialog for errors that leave a handler.
class TApplication {
 public:
  /// Initialises the toolkit with the command line (opening the display;
  /// the toolkit ends the process when it cannot) and takes the title from
  /// the executable's name.
  void Initialize(int& argc, char**& argv);
  /// Takes the main window, made (its creation handler run) before it is
  /// shown.
  void CreateForm(std::unique_ptr<TForm> form);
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
