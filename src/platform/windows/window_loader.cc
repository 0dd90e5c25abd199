// Windows side of the window seam: the WebView2 window module, loaded at run time. Built only on
// Windows.
#include <windows.h>

#include <stdexcept>

#include "platform/module_window.h"

namespace platform {

const char* const kWindowComponentName = "WebView2";

std::unique_ptr<Window> load_window_component(const std::filesystem::path& program_dir) {
  auto path = program_dir / L"kestrova_window.dll";
  HMODULE module = LoadLibraryW(path.c_str());
  if (!module) throw std::runtime_error("cannot load the window module");
  auto create = reinterpret_cast<kestrova_window_create_fn>(
      GetProcAddress(module, "kestrova_window_create"));
  auto run = reinterpret_cast<kestrova_window_run_fn>(GetProcAddress(module, "kestrova_window_run"));
  if (!create || !run) throw std::runtime_error("the window module lacks its entry points");
  return std::make_unique<ModuleWindow>(create, run);
}

}  // namespace platform
