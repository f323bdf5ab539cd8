#pragma once
// What the runs of the program with a set file share: the blue and red pictures the patches show,
// and a settings file with message boxes off (unless asked for), the output window at a given place and OSC received
// and answered.

#include <cstdlib>
#include <string>

#include "support/ktv_program_runner.h"
#include "support/ktv_test_env.h"

namespace ktv::test {

// blue.png and red.png, 64 x 64, in the folder; false when one cannot be made.
inline bool write_colour_pictures(const std::string& folder) {
  for (const char* colour : {"red", "blue"}) {
    const std::string command = std::string("ffmpeg -loglevel error -y -f lavfi -i color=c=") + colour +
                                ":s=64x64 -frames:v 1 '" + folder + "/" + colour + ".png'";
    if (std::system(command.c_str()) != 0) return false;
  }
  return true;
}

// The "windows" element's content goes in as it is; message boxes show only when asked for.
inline void write_set_run_settings(program_runner& ktv, const std::string& windows, bool boxes = false) {
  write_file(ktv.settings_folder() + "/config/config.xml",
             std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
                         "<LumerantaConfiguration20><Configuration0><stability open_error_message_boxes=\"") +
                 (boxes ? "1" : "0") + "\"/><windows>" + windows +
                 "</windows><osc receive=\"1\" sendingreply=\"1\"/></Configuration0></LumerantaConfiguration20>\n");
}

inline std::string set_file_text(const std::string& patches) {
  return "<LumerantaSet_V2_0><Environment><Tracks/><Render/></Environment>" + patches + "</LumerantaSet_V2_0>";
}

}  // namespace ktv::test
