// A GTK module for the start-up benchmark: when the first toplevel window has
// been drawn for the first time, it writes the time since BENCH_T0 (the
// launcher's CLOCK_MONOTONIC reading just before exec, in nanoseconds) and the
// peak resident memory to BENCH_OUT, and ends the process.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

long peak_rss_kib() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status))
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atol(line + 6);
  std::fclose(status);
  return kib;
}

gboolean on_first_expose(GtkWidget* window, GdkEventExpose*, gpointer) {
  // The frame counts as drawn once the X server has done the drawing.
  gdk_display_sync(gtk_widget_get_display(window));
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long t0 = std::atoll(g_getenv("BENCH_T0") ? g_getenv("BENCH_T0") : "0");
  const long long elapsed = now.tv_sec * 1000000000LL + now.tv_nsec - t0;
  if (FILE* out = std::fopen(g_getenv("BENCH_OUT") ? g_getenv("BENCH_OUT") : "/dev/stdout", "w")) {
    std::fprintf(out, "%.3f %ld\n", elapsed / 1e6, peak_rss_kib());
    std::fclose(out);
  }
  _exit(0);
}

gboolean on_map(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  GtkWidget* widget = GTK_WIDGET(g_value_get_object(&params[0]));
  if (GTK_IS_WINDOW(widget) && !GTK_IS_DIALOG(widget)) {
    g_signal_connect_after(widget, "expose-event", G_CALLBACK(on_first_expose), nullptr);
    return FALSE;  // one window is enough
  }
  return TRUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
  g_type_class_unref(g_type_class_ref(GTK_TYPE_WIDGET));
  g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, on_map, nullptr, nullptr);
}
