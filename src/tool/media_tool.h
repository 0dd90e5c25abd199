// Where the media tool and ffmpeg lie: in the program folder, under the platform's file names.
#pragma once

#include <filesystem>

namespace tool {

std::filesystem::path ytdlp_exe();   // the tool's path
std::filesystem::path ffmpeg_exe();  // only ever tested for presence

}  // namespace tool
