// A window driven through the window module's C entry points; the loaders of each system find
// the entry points, this turns their error results into exceptions.
#pragma once

#include <stdexcept>

#include "platform/desktop.h"
#include "window/window_abi.h"

namespace platform {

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
    auto u8 = icon ? icon->u8string() : std::u8string();
    std::string icon_path(u8.begin(), u8.end());
    if (run_(icon ? icon_path.c_str() : nullptr, err, sizeof err) != 0) {
      throw std::runtime_error(err);
    }
  }

 private:
  kestrova_window_create_fn create_;
  kestrova_window_run_fn run_;
};

}  // namespace platform
