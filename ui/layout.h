#pragma once

#include <gtk/gtk.h>

#include <array>
#include <cstdint>

namespace ui {

/// The window's controls, in creation (stacking) order.
enum class Control : uint8_t {
  Button1,
  Image1,
  Label1,
  Panel1,
  RadioButton1,
  RadioButton2,
  ComboBox1,
  Label2,
  Label3,
  Button2,
  Label4,
  Label5,
  Shape1,
  Window,  // the parent of the controls that sit on the form itself
};
inline constexpr size_t kControlCount = static_cast<size_t>(Control::Window);

enum class Kind : uint8_t { PushButton, Picture, Label, Panel, RadioButton, ComboBox, Shape };
enum class Cursor : uint8_t { Default, Hand, NotAllowed };

struct Colour {
  uint8_t r, g, b;
};

/// One row of the window's design, at 96 pixels per inch.
struct ControlSpec {
  Control id;
  const char* name;
  Kind kind;
  Control parent;
  int left, top, width, height;
  const char* text;
  const char* font_family;  // nullptr: the inherited font
  int font_px;              // 0: not a pixel size
  bool bold;
  const Colour* colour;  // nullptr: the toolkit's default
  Cursor cursor;
  int tab;       // -1: not a tab stop
  bool checked;  // radio buttons
  bool enabled;
};

inline constexpr int kFormWidth = 640;
inline constexpr int kFormHeight = 480;

/// The widgets built from the design, looked up by control.
class Widgets {
 public:
  GtkWidget* operator[](Control id) const { return widgets_[static_cast<size_t>(id)]; }
  GtkWidget*& operator[](Control id) { return widgets_[static_cast<size_t>(id)]; }

 private:
  std::array<GtkWidget*, kControlCount + 1> widgets_{};
};

/// Builds every control of the design into `form` (a GtkFixed client area),
/// sets tab order, fonts, colours and pictures. The form's client area is
/// `Widgets[Control::Window]`.
void build_controls(Widgets& widgets, GtkWidget* form);

/// Moves and sizes the form and its controls, and sizes their pixel fonts,
/// for a screen of `ppi` pixels per inch.
void scale_controls(const Widgets& widgets, int ppi);

/// Gives a control its cursor (on every input window it has, once realized).
void set_cursor(GtkWidget* widget, Cursor cursor);

}  // namespace ui
