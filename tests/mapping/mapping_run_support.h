#pragma once
// What the end-to-end runs of the mapping share: a show archive holding a mapping made by the test,
// the settings of a quiet program with its output window open at a given size, and the output
// window watched until its picture passes a check.

#include <gtest/gtest.h>
#include <wx/image.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "mapping/ktv_keystone2.h"
#include "mapping_test_support.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_show_archive_file.h"
#include "support/ktv_screen_grab.h"
#include "support/ktv_test_env.h"

namespace ktv::test {

// The show of a mapping that build makes on a fresh surface, saved inside a show archive at path
// (the mapping beside it, at path + ".ktvkeystone2"). The mapping state is set up around it, with
// the output at width x height.
template <class Build>
void write_show(const std::string& path, Build build, int width = 320, int height = 180) {
  mapping_state state;
  state.begin();
  state.set_output_size(width, height);
  {
    ktv_keystone2 surface;
    build(surface);
    const std::string mapping = path + ".ktvkeystone2";
    ASSERT_TRUE(surface.save_to_path(mapping));
    std::string error;
    ASSERT_TRUE(write_show_archive_of(path, "*.ktvkeystone2", mapping, error)) << error;
  }
  state.end();
}

// The show of one element over the output that shows the white raster; edit sets the element up
// further (pivots, colours, track).
template <class Edit>
void write_raster_show(const std::string& path, Edit edit, int width, int height) {
  write_show(
      path,
      [&](ktv_keystone2& surface) {
        ktv_keystone2element& e = *surface.elements.front();
        e.helper_texture = "Raster_White";
        e.helper_texture_size = "1920x1080";
        edit(e);
      },
      width, height);
}

// What the shell command writes to its standard output, without the line breaks and spaces at its end.
inline std::string output_of(const std::string& command) {
  std::string out = command_output(command);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// No splash, no message boxes and the output window open at width x height; windows_xml goes into
// the "windows" section as well, misc_attributes (name="value" ...) into its "misc" settings.
inline void write_output_settings(program_runner& ktv, int width, int height, const std::string& windows_xml = {},
                                  const std::string& misc_attributes = {}) {
  write_file(ktv.settings_folder() + "/config/config.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
             "<LumerantaConfiguration20><Configuration0><stability open_error_message_boxes=\"0\"/>"
             "<windows><misc showsplash=\"0\" " +
                 misc_attributes + "/><out showoutwin=\"1\" posX=\"900\" posY=\"600\" sizeX=\"" +
                 std::to_string(width) + "\" sizeY=\"" + std::to_string(height) + "\"/>" + windows_xml +
                 "</windows></Configuration0></LumerantaConfiguration20>\n");
}

// The output window's picture once it passes the check (the last one grabbed when time is up; an
// invalid image when the window never showed at its size). Saved to keep.
inline wxImage watch_output(program_runner& ktv, int width, int height,
                            const std::function<bool(const wxImage&)>& check, const std::string& keep,
                            std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  unsigned long output = 0;
  if (!wait_until([&] { return (output = ktv.window_id("Palcora Output")) != 0; }, std::chrono::seconds(20))) return {};
  wxImage last;
  wait_until(
      [&] {
        int x = 0, y = 0, w = 0, h = 0;
        if (!window_geometry(output, x, y, w, h) || w != width || h != height) return false;
        const wxImage shown = grab_screen(x, y, width, height, keep);
        if (!shown.IsOk() || shown.GetWidth() != width || shown.GetHeight() != height) return false;
        last = shown;
        return check(shown);
      },
      timeout);
  return last;
}

}  // namespace ktv::test
