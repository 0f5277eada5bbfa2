#pragma once

#include <gtk/gtk.h>

#include <stdexcept>
#include <string>

#include "core/release.h"
#include "ui/application.h"
#include "ui/layout.h"

namespace ui {

/// A file error that leaves a handler for the standard error dialog.
class EInOutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The main window.
class TForm1 : public TForm {
 public:
  /// Builds the window and its controls from the design and runs FormCreate.
  TForm1();
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  /// Scales the layout if the screen's resolution changed, then shows the
  /// window centred.
  void Show() override;
  /// During creation this only keeps the window from being shown.
  void Close() { closed_ = true; }
  bool Closed() const override { return closed_; }
  GtkWidget* Window() const { return window_; }

  void FormCreate();
  void Button1Click();
  void Button2Click();

 private:
  void Dispatch(void (TForm1::*handler)());
  static void OnButton1Clicked(GtkButton*, gpointer self);
  static void OnButton2Clicked(GtkButton*, gpointer self);
  static gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer self);
  static void OnRealize(GtkWidget* window, gpointer self);

  std::string Caption(Control label) const;
  void SetCaption(Control label, const std::string& text);
  bool Checked(Control radio) const;
  std::string ComboText() const;
  int ItemIndex() const;
  void SetItemIndex(int index);
  std::string Item(int index) const;
  void AppendItem(const std::string& text);
  /// Fills Label2 and Label4 (their captions, then what was read, as far as
  /// it was read), then leaves with the read error, if any, for the error
  /// dialog.
  void ShowRelease(const core::Release& read);

  GtkWidget* window_ = nullptr;
  Widgets controls_;
  int scaled_ppi_ = 96;
  bool closed_ = false;
};

}  // namespace ui
