/*
 * Loads the window module from the program folder with dlopen and looks up its create and run
 * entry points. It then wraps both in a ModuleWindow, which turns their error results into
 * exceptions.
 */
#include <dlfcn.h>

#include <stdexcept>

#include "platform/module_window.h"

namespace platform {

const char* const kWindowComponentName = "WebKitGTK";

std::unique_ptr<Window> load_window_component(const std::filesystem::path& program_dir) {
  auto path = program_dir / "kestrova_window.so";
  // The module stays loaded for the life of the process.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  // RTLD_NOW resolves every symbol at load, so a module with a missing dependency fails here with
  // dlerror's text.
  if (!module) {
    const char* why = ::dlerror();
    throw std::runtime_error(why ? why : "cannot load the window module");
  }
  auto create =
      reinterpret_cast<kestrova_window_create_fn>(::dlsym(module, "kestrova_window_create"));
  auto run = reinterpret_cast<kestrova_window_run_fn>(::dlsym(module, "kestrova_window_run"));
  if (!create || !run) throw std::runtime_error("the window module lacks its entry points");
  return std::make_unique<ModuleWindow>(create, run);
}

}  // namespace platform
