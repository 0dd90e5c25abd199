// The native window on Linux: a GTK window holding a WebKitGTK web view.
// Runs on the program's main thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <exception>

#include "window/window_abi.h"

namespace {

// Set by kestrova_window_create and read by kestrova_window_run, which refuses to run while it is
// still null.
GtkWidget* g_window = nullptr;

// snprintf truncates the message to err_size, terminating null included, and the function always
// returns 1 as the failure result.
int fail(char* err, std::size_t err_size, const char* message) {
  std::snprintf(err, err_size, "%s", message);
  return 1;
}

}  // namespace

// Must be called first: it initialises GTK and builds the window with its web view already loading
// url, but shows nothing.
extern "C" int kestrova_window_create(const char* title, const char* url, int width, int height,
                                      int min_width, int min_height, char* err,
                                      std::size_t err_size) {
  try {
    // gtk_init_check returns false without a display instead of aborting, so the caller gets 1 and
    // a message.
    if (!gtk_init_check(nullptr, nullptr)) return fail(err, err_size, "cannot open display");
    g_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(g_window), title);
    gtk_window_set_default_size(GTK_WINDOW(g_window), width, height);
    GdkGeometry geometry{};
    geometry.min_width = min_width;
    geometry.min_height = min_height;
    // Only the minimum size is a hard limit; width and height are just the starting size.
    gtk_window_set_geometry_hints(GTK_WINDOW(g_window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(GTK_WINDOW(g_window), GTK_WIN_POS_CENTER);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(g_window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    // Closing the window ends gtk_main, so kestrova_window_run then returns 0.
    g_signal_connect(g_window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    return 0;
  } catch (const std::exception& e) {
    return fail(err, err_size, e.what());
  } catch (...) {
    return fail(err, err_size, "unknown failure");
  }
}

extern "C" int kestrova_window_run(const char* icon_path, char* err, std::size_t err_size) {
  try {
    if (!g_window) return fail(err, err_size, "no window was created");
    if (icon_path) {
      // A missing or unreadable icon leaves the window with the default one.
      gtk_window_set_icon_from_file(GTK_WINDOW(g_window), icon_path, nullptr);
    }
    gtk_widget_show_all(g_window);
    // Blocks until gtk_main_quit runs on the window's destroy signal.
    gtk_main();
    return 0;
  } catch (const std::exception& e) {
    return fail(err, err_size, e.what());
  } catch (...) {
    return fail(err, err_size, "unknown failure");
  }
}
