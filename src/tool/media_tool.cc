/*
 * Builds the tool's and ffmpeg's paths by joining the settings' base folder with the platform's
 * file names.
 */
#include "tool/media_tool.h"

#include "app/settings.h"
#include "platform/desktop.h"

namespace tool {

std::filesystem::path ytdlp_exe() { return app::settings().base_dir / platform::kToolFileName; }

std::filesystem::path ffmpeg_exe() { return app::settings().base_dir / platform::kFfmpegFileName; }

}  // namespace tool
