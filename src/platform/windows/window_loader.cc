// Windows side of the window seam: the WebView2 window module, loaded at run time. Built only on
// Windows.
#include <windows.h>

#include <stdexcept>

#include "platform/desktop.h"
#include "window/window_abi.h"

namespace platform {

const char* const kWindowComponentName = "WebView2";

namespace {

class ModuleWindow : public Window {
 public:
  ModuleWindow(kestrova_window_create_fn create, kestrova_window_run_fn run)
      : create_(create), run_(run) {}

  void create(const std::string& title, const std::string& url, int width, int height,
              int min_width, int min_height) override {
    char err[512] = {};
    if (create_(title.c_str(), url.c_str(), width, height, min_width, min_height, err,
                sizeof err) != 0) {
      throw std::runtime_error(err);
    }
  }

  void run(const std::filesystem::path* icon) override {
    char err[512] = {};
    std::string icon_path = icon ? icon->u8string() : std::string();
    if (run_(icon ? icon_path.c_str() : nullptr, err, sizeof err) != 0) {
      throw std::runtime_error(err);
    }
  }

 private:
  kestrova_window_create_fn create_;
  kestrova_window_run_fn run_;
};

}  // namespace

std::unique_ptr<Window> load_window_component(const std::filesystem::path& program_dir) {
  auto path = program_dir / L"kestrova_window.dll";
  HMODULE module = LoadLibraryW(path.c_str());
  if (!module) throw std::runtime_error("cannot load " + path.u8string());
  auto create = reinterpret_cast<kestrova_window_create_fn>(
      GetProcAddress(module, "kestrova_window_create"));
  auto run = reinterpret_cast<kestrova_window_run_fn>(GetProcAddress(module, "kestrova_window_run"));
  if (!create || !run) throw std::runtime_error("the window module lacks its entry points");
  return std::make_unique<ModuleWindow>(create, run);
}

}  // namespace platform
