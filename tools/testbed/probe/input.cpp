/*
 * Feeds input to the GTK program from inside its own process: simulated pointer and key events, a
 * delete event on GDK's own queue and a ping through the X server. Pings and pongs are matched by
 * a running serial, and a pong is only reported once watch_pongs has put the filter on the root
 * window. The kill range is kept in file-level variables that the emission hook reads when the
 * next "clicked" signal is emitted.
 */
#include "input.h"

#include <X11/Xlib.h>
#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cmath>

#include "events.h"

namespace probe {

namespace {

long pings_sent = 0;
double kill_min_us = 1, kill_max_us = 1;

// The answer to a ping comes back to the root window.
GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer) {
  const XEvent* ev = static_cast<XEvent*>(xevent);
  if (ev->type == ClientMessage &&
      ev->xclient.message_type == gdk_x11_get_xatom_by_name("WM_PROTOCOLS") &&
      static_cast<Atom>(ev->xclient.data.l[0]) == gdk_x11_get_xatom_by_name("_NET_WM_PING"))
    Line("pong")("serial", ev->xclient.data.l[1]);
  return GDK_FILTER_CONTINUE;
}

// Runs before the program's own handler of the click: arm a timer that has
// the kernel deliver SIGKILL, which lands wherever the handler then is.
gboolean on_clicked_arm_kill(GSignalInvocationHint*, guint, const GValue*, gpointer) {
  // Uniform in the logarithm, so short delays are drawn as readily as long ones: for 1 to 10000
  // microseconds, a draw of 0.5 gives 100, not 5000.
  const double exponent =
      std::log(kill_min_us) + g_random_double() * (std::log(kill_max_us) - std::log(kill_min_us));
  const long long delay_ns = static_cast<long long>(std::exp(exponent) * 1000);
  Line("armed")("delay_ns", delay_ns);
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGKILL;
  timer_t timer;
  if (timer_create(CLOCK_MONOTONIC, &event, &timer) == 0) {
    itimerspec when{};
    when.it_value.tv_sec = delay_ns / 1000000000;
    // An all-zero it_value would disarm the timer, hence at least 1 ns. A delay of 2500000000 ns
    // splits into 2 s and 500000000 ns.
    when.it_value.tv_nsec = std::max(1LL, delay_ns % 1000000000);
    timer_settime(timer, 0, &when, nullptr);
  }
  return FALSE;  // once
}

}  // namespace

bool pointable(GtkWidget* w) {
  GdkWindow* window = GTK_BUTTON(w)->event_window;
  Display* display = GDK_WINDOW_XDISPLAY(gtk_widget_get_window(w));
  int x = 0, y = 0;
  gdk_window_get_origin(window, &x, &y);
  XWarpPointer(display, None, GDK_WINDOW_XID(gdk_get_default_root_window()), 0, 0, 0, 0,
               x + w->allocation.width / 2, y + w->allocation.height / 2);
  GdkWindow* under = gdk_display_get_window_at_pointer(gdk_display_get_default(), nullptr, nullptr);
  // Null when the pointer is over another program's window. Comparing toplevels lets a child
  // window that lies over the button pass.
  return under && gdk_window_get_toplevel(under) == gdk_window_get_toplevel(window);
}

void click(GtkWidget* w) {
  GdkWindow* window = GTK_BUTTON(w)->event_window;
  const int wx = w->allocation.width / 2, wy = w->allocation.height / 2;
  gdk_test_simulate_button(window, wx, wy, 1, GdkModifierType(0), GDK_BUTTON_PRESS);
  gdk_test_simulate_button(window, wx, wy, 1, GdkModifierType(0), GDK_BUTTON_RELEASE);
}

bool press(GtkWidget* top, const std::string& name) {
  const guint key = gdk_keyval_from_name(name.c_str());
  if (!top || key == GDK_VoidSymbol) return false;
  // -1, -1 stands for the middle of the window.
  gdk_test_simulate_key(top->window, -1, -1, key, GdkModifierType(0), GDK_KEY_PRESS);
  gdk_test_simulate_key(top->window, -1, -1, key, GdkModifierType(0), GDK_KEY_RELEASE);
  return true;
}

void send_delete(GtkWidget* window) {
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  // gdk_event_free drops a reference on the window, so the event needs one of its own.
  event->any.window = GDK_WINDOW(g_object_ref(window->window));
  event->any.send_event = TRUE;
  gdk_event_put(event);
  gdk_event_free(event);
}

void send_ping(GtkWidget* main_window) {
  Display* display = GDK_WINDOW_XDISPLAY(main_window->window);
  const Window root = GDK_WINDOW_XID(gdk_get_default_root_window());
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  // XSelectInput replaces this client's whole mask on the root window, so the present mask is kept
  // in it; without that GDK would lose the root events it selected.
  XSelectInput(display, root, attributes.your_event_mask | SubstructureNotifyMask);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = GDK_WINDOW_XID(main_window->window);
  ev.xclient.message_type = gdk_x11_get_xatom_by_name("WM_PROTOCOLS");
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = gdk_x11_get_xatom_by_name("_NET_WM_PING");
  ev.xclient.data.l[1] = ++pings_sent;  // stands for the timestamp
  ev.xclient.data.l[2] = ev.xclient.window;
  // With an empty event mask the X server delivers the message to the client that created the
  // window.
  XSendEvent(display, ev.xclient.window, False, NoEventMask, &ev);
  XFlush(display);
  Line("ping")("serial", pings_sent);
}

void watch_pongs() { gdk_window_add_filter(gdk_get_default_root_window(), on_root_event, nullptr); }

void kill_after_next_click(double min_us, double max_us) {
  // The lower bound keeps the logarithm finite: a minimum of 0 becomes 0.001 microseconds, which
  // is 1 ns. A maximum below the minimum is raised to it.
  kill_min_us = std::max(0.001, min_us);
  kill_max_us = std::max(kill_min_us, max_us);
  // The hook sits on the signal of the whole button class, so the next button to emit "clicked"
  // sets it off, whichever it is.
  g_signal_add_emission_hook(g_signal_lookup("clicked", GTK_TYPE_BUTTON), 0, on_clicked_arm_kill,
                             nullptr, nullptr);
}

}  // namespace probe
