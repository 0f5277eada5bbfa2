// korvinet-probe: a GTK module that watches and drives Korvinet from inside
// its own process, for the end-to-end tests and the run command's screenshot.
// The program needs no hooks of its own: GTK loads this module when it is
// named in GTK_MODULES (or with --gtk-module). tools/testbed/launch sets it up.
//
// PROBE_OUT      file the events are appended to (default: standard error;
//                events.h has their form)
// PROBE_ACTIONS  ';'-separated steps, done one after another (kSteps below;
//                "help" writes their list as "usage" events and ends)
// PROBE_TIMEOUT  seconds before the probe ends the process with status 99 (0:
//                never)
// Where the environment does not reach the program (pkexec clears it), the
// same settings are read as NAME=VALUE lines from /etc/korvinet-probe.conf.
//
// The parts: events.cpp writes the events, widgets.cpp reads the window and
// its boxes, input.cpp is the pointer, the keys and X; this file holds the
// steps and drives them.
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/messages.h"
#include "events.h"
#include "input.h"
#include "ui/names.h"
#include "widgets.h"

namespace probe {

namespace {

// What the probe knows of the program, and where it is in its steps.
struct State {
  std::vector<std::string> actions;
  size_t next = 0;
  GtkWidget* main_window = nullptr;
  bool main_exposed = false;
  long exposes = 0;
  GtkWidget* open_dialog = nullptr;
  gint64 sleep_until = 0;
};
State state;

// When a step can run.
enum class Needs {
  Nothing,  // at any time
  Dialog,   // a dialog is open
  Window,   // the main window is drawn and no dialog is in front of it
  Drawn,    // the main window is drawn, a dialog or not
};

// One step: false while it must wait.
using Run = bool (*)(const std::string& arg);

struct Step {
  const char* verb;
  const char* argument;  // for the usage
  Needs needs;
  Run run;
  const char* help;
};

// A widget of the main window, or an "error" event for the step.
GtkWidget* named(const std::string& name, const std::string& action) {
  GtkWidget* w = find_named(state.main_window, name.c_str());
  if (!w) Line("error")("action", action);
  return w;
}

bool answer_dialog(const std::string& answer) {
  GtkWidget* dialog = state.open_dialog;
  if (answer == "ok" || answer == "abort") {
    const std::string label = answer == "ok" ? GTK_STOCK_OK : core::say(core::Message::AbortButton);
    if (GtkWidget* button = dialog_button(dialog, label)) gtk_button_clicked(GTK_BUTTON(button));
  } else if (answer == "escape") {
    gdk_test_simulate_key(dialog->window, -1, -1, GDK_Escape, GdkModifierType(0), GDK_KEY_PRESS);
  } else if (answer == "return") {
    press(dialog, "Return");
  } else if (answer == "close") {
    send_delete(dialog);
  }
  state.open_dialog = nullptr;  // answered; the next dialog step waits for a new one
  return true;
}

bool click_step(const std::string& arg) {
  GtkWidget* w = named(arg, "click:" + arg);
  if (!w || !GTK_IS_BUTTON(w)) {
    if (w) Line("error")("action", "click:" + arg);
    return true;
  }
  if (!pointable(w)) return false;
  click(w);
  return true;
}

bool killclick_step(const std::string& arg) {
  gchar** parts = g_strsplit(arg.c_str(), ":", 3);
  const bool complete = parts[0] && parts[1] && parts[2];
  GtkWidget* w = complete ? find_named(state.main_window, parts[0]) : nullptr;
  bool done = true;
  if (!w || !GTK_IS_BUTTON(w)) {
    Line("error")("action", "killclick:" + arg);
  } else if (!pointable(w)) {
    done = false;
  } else {
    kill_after_next_click(std::atof(parts[1]), std::atof(parts[2]));
    click(w);
  }
  g_strfreev(parts);
  return done;
}

bool select_step(const std::string& arg) {
  const size_t colon = arg.find(':');
  GtkWidget* w = find_named(state.main_window, arg.substr(0, colon).c_str());
  if (w && GTK_IS_COMBO_BOX(w) && colon != std::string::npos)
    gtk_combo_box_set_active(GTK_COMBO_BOX(w), std::atoi(arg.substr(colon + 1).c_str()));
  else
    Line("error")("action", "select:" + arg);
  return true;
}

bool sleep_step(const std::string& arg) {
  if (state.sleep_until == 0)
    state.sleep_until = g_get_monotonic_time() + std::atol(arg.c_str()) * 1000;
  if (g_get_monotonic_time() < state.sleep_until) return false;
  state.sleep_until = 0;
  return true;
}

// The steps, as PROBE_ACTIONS names them.
constexpr Step kSteps[] = {
    {"shown", "", Needs::Drawn, [](const std::string&) { return true; },
     "wait until the main window has been drawn"},
    {"dump", "", Needs::Window,
     [](const std::string&) {
       dump(state.main_window, state.exposes);
       return true;
     },
     "write the main window (how often it was exposed, whether the watch cursor covers it) "
     "and every named widget"},
    {"click", "NAME", Needs::Window, click_step, "click the widget NAME with the pointer"},
    {"key", "KEY", Needs::Drawn,
     [](const std::string& key) {
       GtkWidget* top = state.open_dialog ? state.open_dialog : state.main_window;
       if (!press(top, key)) Line("error")("action", "key:" + key);
       return true;
     },
     "press KEY (Tab, Escape, Return...) in the focused window"},
    {"select", "NAME:N", Needs::Window, select_step, "choose entry N of the combo box NAME"},
    {"dialog", "ANSWER", Needs::Dialog, answer_dialog,
     "wait for a dialog, then answer ok, abort, escape, return or close"},
    {"close", "", Needs::Window,
     [](const std::string&) {
       send_delete(state.main_window);
       return true;
     },
     "ask the main window to close (its close control)"},
    {"sleep", "MS", Needs::Nothing, sleep_step, "wait MS milliseconds"},
    {"wait", "PATH", Needs::Nothing,
     [](const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_EXISTS) != 0; },
     "wait until the file PATH exists (another process's cue)"},
    {"touch", "PATH", Needs::Nothing,
     [](const std::string& path) {
       if (!g_file_set_contents(path.c_str(), "", 0, nullptr))
         Line("error")("action", "touch:" + path);
       return true;
     },
     "make the file PATH (a cue for another process: the steps before it are done)"},
    {"screenshot", "PATH", Needs::Drawn,
     [](const std::string& path) {
       screenshot(state.main_window, path);
       return true;
     },
     "save the screen area of the main window as a PNG"},
    {"redraw", "", Needs::Window,
     [](const std::string&) {
       gtk_widget_queue_draw(state.main_window);
       return true;
     },
     "ask the main window to repaint itself"},
    {"killclick", "NAME:MIN:MAX", Needs::Window, killclick_step,
     "click NAME and have the kernel SIGKILL the process at a random moment MIN..MAX "
     "microseconds after the click reaches the program (log-uniform)"},
    {"ping", "", Needs::Window,
     [](const std::string&) {
       send_ping(state.main_window);
       return true;
     },
     "send _NET_WM_PING to the main window, as a window manager does; a \"pong\" event "
     "follows when it answers"},
};

bool ready_for(Needs needs) {
  const bool drawn = state.main_window && state.main_exposed;
  const bool dialog = state.open_dialog && gtk_widget_get_mapped(state.open_dialog);
  switch (needs) {
    case Needs::Nothing:
      return true;
    case Needs::Dialog:
      return dialog;
    case Needs::Drawn:
      return drawn;
    case Needs::Window:
      return drawn && !state.open_dialog;
  }
  return false;
}

// Does the next step when it can be done; false while it must wait.
bool step(const std::string& action) {
  const size_t colon = action.find(':');
  const std::string verb = action.substr(0, colon);
  const std::string arg = colon == std::string::npos ? "" : action.substr(colon + 1);
  for (const Step& s : kSteps)
    if (verb == s.verb) return ready_for(s.needs) && s.run(arg);
  Line("error")("action", action)("message", "unknown step");
  return true;
}

void write_usage() {
  for (const Step& s : kSteps) {
    const std::string form = std::string(s.verb) + (*s.argument ? ":" : "") + s.argument;
    Line("usage")("step", form)("help", s.help);
  }
}

// One step per tick. The tick has a low priority, so it only comes round when
// the events a step caused (and the handlers they ran) have been dealt with.
gboolean drive(gpointer) {
  if (state.next < state.actions.size() && step(state.actions[state.next])) {
    Line("done")("action", state.actions[state.next])("time", now_ms());
    ++state.next;
    // Pull in the events the X server made for this step before the next tick.
    gdk_display_sync(gdk_display_get_default());
  }
  return TRUE;
}

gboolean on_deadline(gpointer) {
  Line("timeout")("pending", state.next < state.actions.size() ? state.actions[state.next] : "");
  std::_Exit(99);
}

void on_main_expose(GtkWidget*, GdkEventExpose*, gpointer) {
  if (!state.main_exposed) Line("exposed");
  state.main_exposed = true;
  ++state.exposes;
}

gboolean on_map(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  GtkWidget* w = GTK_WIDGET(g_value_get_object(&params[0]));
  if (!GTK_IS_WINDOW(w)) return TRUE;
  if (GTK_IS_DIALOG(w)) {
    state.open_dialog = w;
    g_signal_connect(w, "destroy", G_CALLBACK(+[](GtkWidget* d, gpointer) {
                       if (state.open_dialog == d) state.open_dialog = nullptr;
                     }),
                     nullptr);
    record_dialog(w, state.main_window);
  } else if (std::strcmp(gtk_widget_get_name(w), ui::kMainWindowName) == 0 && !state.main_window) {
    state.main_window = w;
    Line("mapped");
    g_signal_connect_after(w, "expose-event", G_CALLBACK(on_main_expose), nullptr);
  }
  return TRUE;
}

// A setting from the environment, or else from the settings file.
const char* setting(const char* name) {
  if (const char* value = g_getenv(name)) return value;
  static std::vector<std::string> lines = [] {
    std::vector<std::string> all;
    gchar* text = nullptr;
    if (g_file_get_contents("/etc/korvinet-probe.conf", &text, nullptr, nullptr)) {
      gchar** split = g_strsplit(text, "\n", -1);
      for (gchar** l = split; *l; ++l) all.emplace_back(*l);
      g_strfreev(split);
      g_free(text);
    }
    return all;
  }();
  const std::string prefix = std::string(name) + "=";
  for (const std::string& line : lines)
    if (line.compare(0, prefix.size(), prefix) == 0) return line.c_str() + prefix.size();
  return nullptr;
}

}  // namespace

}  // namespace probe

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
  using namespace probe;
  open_events(setting("PROBE_OUT"));
  if (const char* list = setting("PROBE_ACTIONS")) {
    gchar** items = g_strsplit(list, ";", -1);
    for (gchar** item = items; *item; ++item)
      if (**item) state.actions.emplace_back(*item);
    g_strfreev(items);
  }
  if (state.actions.size() == 1 && state.actions[0] == "help") {
    write_usage();
    std::_Exit(0);
  }
  // 0: no deadline, for a program someone uses by hand.
  const char* timeout = setting("PROBE_TIMEOUT");
  if (const int seconds = timeout ? std::atoi(timeout) : 30; seconds > 0)
    g_timeout_add_seconds(seconds, on_deadline, nullptr);
  g_type_class_unref(g_type_class_ref(GTK_TYPE_WIDGET));  // registers the signals
  g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, on_map, nullptr, nullptr);
  g_timeout_add_full(G_PRIORITY_LOW, 20, drive, nullptr, nullptr);
  watch_pongs();
  Line("probe")("pid", static_cast<long>(getpid()));
}
