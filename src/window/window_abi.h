// The C boundary between the program and its window module, which is loaded at run time so that
// a machine without the web-view library still starts (in browser mode). Every function catches
// its own failures and reports them as a non-zero result with a message in `err`.
#pragma once

#include <cstddef>

extern "C" {

using kestrova_window_create_fn = int (*)(const char* title, const char* url, int width,
                                          int height, int min_width, int min_height, char* err,
                                          std::size_t err_size);
using kestrova_window_run_fn = int (*)(const char* icon_path, char* err, std::size_t err_size);

int kestrova_window_create(const char* title, const char* url, int width, int height,
                           int min_width, int min_height, char* err, std::size_t err_size);
// Shows the window and runs its event loop until the user closes it. icon_path may be null.
int kestrova_window_run(const char* icon_path, char* err, std::size_t err_size);
}
