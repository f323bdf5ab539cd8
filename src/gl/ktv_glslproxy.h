#pragma once
// ktv_glslproxy: one GLSL program of up to five stages, compiled and linked through the program-wide
// shader cache, bound with use() and asked for its uniform locations.
//
// Identical sources share one linked GL program: the cache is keyed by a hash of the sources and a
// hit is only taken when the stored sources are the same text. The cache is written below the user's
// cache folder ("ktv_shadercache") when the last proxy goes and compiled again when the first proxy
// of the next run is made, so the programs of the previous run exist before they are first asked for.
// GUI thread only, with the shared GL context current.

#include "core/ktv_instancecounted.h"

#include <GL/glew.h>

#include <array>
#include <map>
#include <string>

inline constexpr int kShaderStageCount = 5;

// The sources handed to the compiler, in stage order: vertex, fragment, tessellation control,
// tessellation evaluation, geometry. An empty source leaves its stage out.
struct t_shader_sources {
  std::array<std::string, kShaderStageCount> sources;
  // File patterns of the stages (effect packs find stage files by them).
  std::array<std::string, kShaderStageCount> patterns{"*.kqv", "*.kqf", "*.kqtc", "*.kqte", "*.kqg"};
  // GL shader ids while a program is being built; 0 when the stage was not compiled.
  std::array<GLuint, kShaderStageCount> shaders{};
};

// The GL shader type of a stage index.
GLenum shader_stage_type(int stage);

class ktv_glslproxy : public ktv_instancecounted<ktv_glslproxy> {
 public:
  ktv_glslproxy() = default;
  ~ktv_glslproxy();
  ktv_glslproxy(const ktv_glslproxy&) = default;
  ktv_glslproxy& operator=(const ktv_glslproxy&) = default;

  // Compiles and links the sources, or takes the cached program of the same sources. False when the
  // program could not be built; the reason is in the error log under the label.
  bool compileProgram(const std::string& label, const t_shader_sources& sources);
  // Reads a vertex and a fragment shader file and compiles them as one program.
  bool load_shader_files(const std::string& label, const std::string& vertex_file, const std::string& fragment_file);
  // The same with both paths relative to the program folder.
  bool load_shaders(const std::string& label, const std::string& vertex_file, const std::string& fragment_file);

  // Binds the program (on) or program 0 (off); always true.
  bool use(bool on);
  // The location of a uniform (-1 when the program has none of that name); asked of GL once per name.
  GLint get_uniform_location(const std::string& name);

  bool compiled = false;
  GLuint program = 0;

  // Hooks of the instance count: the first proxy restores the cache, the last one stores it.
  static void on_first_instance();
  static void on_last_instance();

 private:
  std::map<std::string, GLint> uniform_locations_;
};

// Binds a proxy's program for a block; the setters set uniforms of it and chain.
class ktv_glsl_use_scope {
 public:
  explicit ktv_glsl_use_scope(ktv_glslproxy& proxy);
  ~ktv_glsl_use_scope();
  ktv_glsl_use_scope(const ktv_glsl_use_scope&) = delete;
  ktv_glsl_use_scope& operator=(const ktv_glsl_use_scope&) = delete;

  ktv_glsl_use_scope& set_float(const std::string& name, float value);
  ktv_glsl_use_scope& set_int(const std::string& name, int value);
  ktv_glsl_use_scope& set_ivec2(const std::string& name, int x, int y);

 private:
  ktv_glslproxy& proxy_;
};

// Reads a shader file as text: the encoding is taken from its byte-order mark (UTF-8 without one),
// every line ends in "\n". Empty when the file cannot be read.
std::string read_shader_file(const std::string& path);
// The same for the bytes of a shader source read elsewhere (an effect pack's entry).
std::string decode_shader_text(const std::string& bytes);
