#include "gl/ktv_glslproxy.h"

#include "core/ktv_file_io.h"
#include "core/ktv_folders.h"
#include "core/ktv_log.h"
#include "core/ktv_text_scan.h"
#include "gl/ktv_gl_object.h"
#include "gl/ktv_shadercache.h"

#include <wx/convauto.h>
#include <wx/string.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <set>
#include <vector>

namespace {

std::optional<int> leading_number(std::string_view field) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  int value = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc() || end == field.data()) return std::nullopt;
  return value;
}

// The source line a driver's error line points at, 1-based. Two forms are in use:
// "ERROR: 0:12: ..." (the third ":" field) and "0:12(5): error: ..." (the second field before "(").
std::optional<int> error_line_number(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (start <= line.size() && fields.size() < 3) {
    size_t colon = line.find(':', start);
    if (colon == std::string_view::npos) colon = line.size();
    fields.push_back(line.substr(start, colon - start));
    start = colon + 1;
  }
  if (fields.size() >= 3) {
    std::string_view third = fields[2];
    while (!third.empty() && third.front() == ' ') third.remove_prefix(1);
    if (!third.empty() &&
        std::all_of(third.begin(), third.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
      return leading_number(third);
    }
  }
  if (fields.size() >= 2 && fields[1].find('(') != std::string_view::npos) return leading_number(fields[1]);
  return std::nullopt;
}

bool mentions_error(std::string_view text) {
  return text.find("ERROR") != std::string_view::npos || text.find("error") != std::string_view::npos;
}

// The info log of a program or shader, read with its GL getters.
std::string info_log(GLuint object, void (*get_iv)(GLuint, GLenum, GLint*),
                     void (*get_log)(GLuint, GLsizei, GLsizei*, GLchar*)) {
  GLint length = 0;
  get_iv(object, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<size_t>(std::clamp(length, 0, 1 << 16)), '\0');
  GLsizei written = 0;
  if (!log.empty()) get_log(object, static_cast<GLsizei>(log.size()), &written, log.data());
  log.resize(static_cast<size_t>(std::max(written, 0)));
  return log;
}

std::string program_log(GLuint program) { return info_log(program, glGetProgramiv, glGetProgramInfoLog); }
std::string shader_log(GLuint shader) { return info_log(shader, glGetShaderiv, glGetShaderInfoLog); }

// The report of a program that did not link: the driver's program and shader logs, the label and the
// source lines the logs point at.
void report_build_error(const std::string& label, GLuint program, GLuint shader, const std::string& source) {
  const std::string plog = program_log(program);
  const std::string slog = shader ? shader_log(shader) : std::string();
  std::string message = "Shader Load Error:\n\n" + plog + "\n----\n" + slog + "\n\nin shader\n" + label +
                        ".fxpack\n\n---------------------\n\n";
  if (mentions_error(plog) || mentions_error(slog)) {
    std::set<int> wanted;
    for (const std::string* log : {&plog, &slog}) {
      for (std::string_view line : ktv::split_lines(*log)) {
        if (std::optional<int> n = error_line_number(line); n && *n >= 1) wanted.insert(*n - 1);
      }
    }
    const std::vector<std::string_view> lines = ktv::split_lines(source);
    if (!source.empty()) {
      for (int i : wanted) {
        if (i < static_cast<int>(lines.size())) {
          message += "(" + std::to_string(i + 1) + ")\t\t" + std::string(lines[static_cast<size_t>(i)]) + "\n";
        }
      }
    }
  }
  KTV_ERROR(message);
}

// Compiles every present stage, links, and reports a failure. The program, or 0.
GLuint compile_and_link(const std::string& label, t_shader_sources& sources) {
  ktv_gl_program program;
  if (!program.create()) {
    KTV_ERROR("Shader Load Error:\n\nno GL program could be created\n\nin shader\n" + label + ".fxpack");
    return 0;
  }
  // The stages go when this returns (before the program, when it fails): a linked program keeps
  // what it needs of them.
  std::array<ktv_gl_shader, kShaderStageCount> stages;
  for (int stage = 0; stage < kShaderStageCount; ++stage) {
    sources.shaders[stage] = 0;
    const std::string& text = sources.sources[stage];
    if (text.empty()) continue;
    const GLuint shader = stages[stage].create(shader_stage_type(stage));
    if (shader == 0) {
      KTV_ERROR("Shader Load Error:\n\nthe driver has no shader stage " + std::to_string(stage) + "\n\nin shader\n" +
                label + ".fxpack");
      sources.shaders = {};
      return 0;
    }
    const GLchar* data = text.data();
    const GLint length = static_cast<GLint>(text.size());
    glShaderSource(shader, 1, &data, &length);
    glCompileShader(shader);
    glAttachShader(program.get(), shader);
    sources.shaders[stage] = shader;
  }
  // A stage that did not compile is reported with its own log; such a program is never linked (drivers
  // gain nothing from it, and some do not survive it). A pure link error is reported with the first
  // stage. The label names every stage up to the reported one.
  int reported = -1;
  for (int stage = 0; stage < kShaderStageCount && reported < 0; ++stage) {
    if (!sources.shaders[stage]) continue;
    GLint ok = GL_FALSE;
    glGetShaderiv(sources.shaders[stage], GL_COMPILE_STATUS, &ok);
    if (ok == GL_FALSE) reported = stage;
  }
  GLint linked = GL_FALSE;
  if (reported < 0) {
    glLinkProgram(program.get());
    glGetProgramiv(program.get(), GL_LINK_STATUS, &linked);
    for (int stage = 0; linked == GL_FALSE && stage < kShaderStageCount && reported < 0; ++stage) {
      if (sources.shaders[stage]) reported = stage;
    }
  }
  if (linked == GL_FALSE) {
    std::string full_label = label;
    for (int stage = 0; stage <= reported; ++stage) {
      if (sources.shaders[stage]) full_label += "/Shader type/" + std::to_string(stage);
    }
    report_build_error(full_label, program.get(), reported >= 0 ? sources.shaders[reported] : 0,
                       reported >= 0 ? sources.sources[reported] : std::string());
  }
  sources.shaders = {};
  for (ktv_gl_shader& shader : stages) shader.reset();
  if (linked == GL_FALSE) return 0;
  return program.release();  // the caller's from here
}

}  // namespace

GLenum shader_stage_type(int stage) {
  static constexpr GLenum types[kShaderStageCount] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, GL_TESS_CONTROL_SHADER,
                                                      GL_TESS_EVALUATION_SHADER, GL_GEOMETRY_SHADER};
  return stage >= 0 && stage < kShaderStageCount ? types[stage] : GL_NONE;
}

ktv_glslproxy::~ktv_glslproxy() { uniform_locations_.clear(); }

void ktv_glslproxy::on_first_instance() {
  // Without GL entry points (no context made current yet) there is nothing to compile with; the
  // next first proxy tries again.
  if (!glCreateProgram) return;
  ktv::shadercache::load(compile_and_link);
}

void ktv_glslproxy::on_last_instance() { ktv::shadercache::save(); }

bool ktv_glslproxy::compileProgram(const std::string& label, const t_shader_sources& sources) {
  uniform_locations_.clear();
  compiled = false;
  program = 0;
  if (const GLuint cached = ktv::shadercache::find(sources.sources)) {
    program = cached;
    compiled = true;
    return true;
  }
  KTV_DEBUG("ktv_glslproxy::compileProgram: NO cache hit");
  t_shader_sources copy = sources;
  program = compile_and_link(label, copy);
  compiled = program != 0;
  if (!compiled) return false;
  ktv::shadercache::store(sources.sources, program);
  return true;
}

bool ktv_glslproxy::load_shader_files(const std::string& label, const std::string& vertex_file,
                                      const std::string& fragment_file) {
  t_shader_sources sources;
  sources.sources[0] = read_shader_file(vertex_file);
  sources.sources[1] = read_shader_file(fragment_file);
  return compileProgram(label, sources);
}

bool ktv_glslproxy::load_shaders(const std::string& label, const std::string& vertex_file,
                                 const std::string& fragment_file) {
  return load_shader_files(label, app_relative_path(vertex_file), app_relative_path(fragment_file));
}

bool ktv_glslproxy::use(bool on) {
  glUseProgram(on ? program : 0);
  return true;
}

GLint ktv_glslproxy::get_uniform_location(const std::string& name) {
  auto it = uniform_locations_.find(name);
  if (it != uniform_locations_.end()) return it->second;
  const GLint location = program ? glGetUniformLocation(program, name.c_str()) : -1;
  uniform_locations_.emplace(name, location);
  return location;
}

ktv_glsl_use_scope::ktv_glsl_use_scope(ktv_glslproxy& proxy) : proxy_(proxy) { glUseProgram(proxy.program); }
ktv_glsl_use_scope::~ktv_glsl_use_scope() { glUseProgram(0); }

ktv_glsl_use_scope& ktv_glsl_use_scope::set_float(const std::string& name, float value) {
  glUniform1f(proxy_.get_uniform_location(name), value);
  return *this;
}

ktv_glsl_use_scope& ktv_glsl_use_scope::set_int(const std::string& name, int value) {
  glUniform1i(proxy_.get_uniform_location(name), value);
  return *this;
}

ktv_glsl_use_scope& ktv_glsl_use_scope::set_ivec2(const std::string& name, int x, int y) {
  glUniform2i(proxy_.get_uniform_location(name), x, y);
  return *this;
}

std::string read_shader_file(const std::string& path) {
  const std::optional<std::string> bytes = ktv::read_whole_file(path);
  if (!bytes) return {};
  return decode_shader_text(*bytes);
}

std::string decode_shader_text(const std::string& bytes) {
  if (bytes.empty()) return {};
  // Byte-order marks choose UTF-8, UTF-16 or UTF-32; without one, UTF-8 and else Latin-1.
  const wxString text(bytes.data(), wxConvAuto(), bytes.size());
  const std::string utf8 = text.utf8_string();
  std::string out;
  out.reserve(utf8.size() + 1);
  for (std::string_view line : ktv::split_lines(utf8)) {
    out.append(line);
    out += '\n';
  }
  // The split sees one empty line after a final line break; it is not part of the file.
  if (!utf8.empty() && utf8.back() == '\n') out.pop_back();
  return out;
}
