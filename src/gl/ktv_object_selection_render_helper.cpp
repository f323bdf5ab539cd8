/*
 * Turns ids into flat colours and a pixel read back into an id. The reader and the shader sit in
 * function-local statics that on_first_instance fills and on_last_instance empties, so drawing and
 * reading need a living helper.
 */
#include "gl/ktv_object_selection_render_helper.h"

#include "gl/ktv_glslproxy.h"
#include "gl/ktv_pbo_readback.h"

#include <memory>

namespace {

std::unique_ptr<ktv_pbo_readback>& shared_reader() {
  static std::unique_ptr<ktv_pbo_readback> reader;
  return reader;
}

std::unique_ptr<ktv_glslproxy>& id_shader() {
  static std::unique_ptr<ktv_glslproxy> shader;
  return shader;
}

}  // namespace

void ktv_object_selection_render_helper::on_first_instance() {
  shared_reader() = std::make_unique<ktv_pbo_readback>();
  // RGBA puts red in byte 0, the order in which read_pick_id weighs the bytes.
  shared_reader()->resize(1, 1, GL_RGBA);
  id_shader() = std::make_unique<ktv_glslproxy>();
  id_shader()->load_shaders("ktv_object_selection_render_helper id_shader",
                            "shaders/general/general_object_select.vert", "shaders/general/general_object_select.frag");
}

void ktv_object_selection_render_helper::on_last_instance() {
  shared_reader().reset();
  id_shader().reset();
}

bool ktv_object_selection_render_helper::id_shader_ready() { return id_shader() && id_shader()->compiled; }

void ktv_object_selection_render_helper::use_id_shader() { glUseProgram(id_shader()->program); }

void ktv_object_selection_render_helper::set_pick_id(int id) {
  use_id_shader();
  const GLint location = id_shader()->get_uniform_location("picking_color");
  if (location < 0) return;
  // Id 300 gives red 44 and green 1, read back as 44 + 256 * 1; bits above the lowest 24 are lost.
  glUniform4f(location, static_cast<float>(id & 0xff) / 255.0f, static_cast<float>((id >> 8) & 0xff) / 255.0f,
              static_cast<float>((id >> 16) & 0xff) / 255.0f, 1.0f);
}

int ktv_object_selection_render_helper::read_pick_id(int x, int y) {
  glUseProgram(0);
  ktv_pbo_readback& reader = *shared_reader();
  const uint8_t* pixel = reader.read(x, y);
  // No pixel counts as id 0. The sum is taken before unmap(), which ends the pointer's validity.
  const int id = pixel ? pixel[0] + 256 * pixel[1] + 65536 * pixel[2] : 0;
  reader.unmap();
  return id == 0 ? kNothingPicked : id;
}
