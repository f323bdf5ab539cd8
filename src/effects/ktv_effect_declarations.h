#pragma once
// What an effect's shader sources declare about themselves through the names of their uniforms, and
// the reader of those declarations.
//
// A declaration is an ordinary GLSL uniform written "uniform <type> <name>;" with single blanks,
// whose name begins with "ktv_" and contains "_ktv":
//   float     ktv_<builtin>_ktv                                  a value the program supplies
//   float     ktv_vertslider_<label>_<min>_<max>_<initial>_ktv   an operator slider
//   vec4      ktv_colorcontrol_<label>_<r>_<g>_<b>_<a>_ktv       an operator colour
//   sampler2D ktv_tex_plus_<n>_ktv, ktv_tex_minus_<n>_ktv        the footage n frames on / back
//   sampler2D ktv_accum_buffer_<n>_ktv                           a buffer kept per owner, written too
//   sampler2D ktv_tex_render_plus_<n>_ktv, ..._minus_<n>_ktv     an earlier output frame
//   sampler2D ktv_tex_<file>_<extension>_ktv                     a picture shipped with the effect
// In numbers of sliders and colours an "x" stands for the decimal point (0x5 is 0.5).
//
// The reader is pure: it appends to the lists it is given and opens pictures through a callback.

#include <GL/glew.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class ktv_cached_media;

struct t_effect_texture_decl {
  std::string uniform_name;
  // Frame offset (footage), output-history offset (render textures), buffer number (accumulation
  // buffers), 0 (pictures).
  int value = 0;
  // The picture of an auxiliary declaration; owned by the media cache. Null for the other kinds.
  ktv_cached_media* aux_media = nullptr;
};

// Widget types of parameters (the widget type numbers of sliders and colour pickers).
inline constexpr int kEffectParamSlider = 2;
inline constexpr int kEffectParamColour = 36;

struct t_effect_param_decl {
  std::string uniform_name;
  std::string label;
  int widget_type = kEffectParamSlider;
  // Slider: minimum, maximum, initial normalised value, 0. Colour: red, green, blue, alpha.
  double number1 = 0, number2 = 0, number3 = 0, number4 = 0;
};

struct t_effect_builtin_uniform {
  std::string uniform_name;
  std::string kind;  // one of kEffectBuiltinNames, as the list spells it
};

// The built-in values an effect can declare, as they are spelt here (declarations ignore case).
// Besides the frame clock, sizes, frame numbers and the output luminance, the decode shaders read
// the media's colour tags: "yuvmatrix" (0 BT.601, 1 BT.709, 2 BT.2020) and "yuvfullrange" (1 for
// full-range pictures).
extern const std::vector<std::string> kEffectBuiltinNames;

// The lists one effect's declarations go into.
struct t_effect_declarations {
  std::vector<t_effect_texture_decl> textures;
  std::vector<t_effect_param_decl> params;
  std::vector<t_effect_builtin_uniform> builtins;
  std::vector<GLenum> draw_buffers;
  std::vector<t_effect_texture_decl> texture_copies;
  bool uses_frame_offsets = false;

  void clear() { *this = t_effect_declarations(); }
};

struct t_declaration_context {
  std::string effect_name;
  // Where the effect's pictures were copied: a picture "<file>.<extension>" is looked for as
  // texture_folder + file + "." + extension.
  std::string texture_folder;
  // The largest number of draw buffers the driver renders to at once (GL_MAX_DRAW_BUFFERS, no more
  // than its colour attachments). Accumulation buffer n is drawn as buffer n + 1, so n must stay below
  // this number less one.
  int max_draw_buffers = 8;
  // Opens a picture; null when it cannot be opened.
  std::function<ktv_cached_media*(const std::string& path)> open_picture;
};

// Bounds on what one effect may declare (its packs come from outside): frame offsets of footage and
// output history (each frame of offset keeps a picture per owner in memory), and the records of each
// kind.
inline constexpr int kEffectMaxFrameOffset = 60;
inline constexpr size_t kEffectMaxDeclarations = 256;

// Reads the declarations of one shader source into the lists. True when every declaration was
// accepted (also when there was none); false at the first refused one, with its message appended to
// error. What was accepted before a refusal stays in the lists.
bool parse_effect_declarations(const std::string& source, const t_declaration_context& context,
                               t_effect_declarations& lists, std::string& error);

// The source without its comments: block comments first, then line comments (each with its
// newline). An unterminated block comment, or a line comment without a newline, stays in place.
std::string strip_shader_comments(std::string text);
