/*
 * Turns the uniform names found in shader source into the records an effect works from.
 * parse_effect_declarations strips the comments, cuts the text at each semicolon, picks the
 * uniforms that carry the ktv marks and hands each to the reader for its type. The readers share
 * nothing but the lists and the error text they are given, and they check a declaration before
 * appending it, so a refused one leaves no record. Several sources can be parsed into the same
 * lists in turn; the limits then count for all of them together.
 */
#include "effects/ktv_effect_declarations.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <string_view>

// The spelling is part of the contract: read_float matches without regard to case but stores the
// name as written here, and ktv_effectbase::apply compares that stored text exactly. A name added
// here needs a branch there, or the uniform is set to 0. A name with an underscore also needs its
// own exception in the underscore count of read_float.
const std::vector<std::string> kEffectBuiltinNames = {"millis",
                                                      "maxU",
                                                      "maxV",
                                                      "viewportsizeX",
                                                      "viewportsizeY",
                                                      "outputLuminance1x1",
                                                      "footagesizeX",
                                                      "footagesizeY",
                                                      "footageframelength",
                                                      "framenumber",
                                                      "reciprocalU",
                                                      "reciprocalV",
                                                      "framecounter_environment",
                                                      "yuvmatrix",
                                                      "yuvfullrange"};

namespace {

constexpr GLenum kColourAttachment0 = 36064;  // GL_COLOR_ATTACHMENT0_EXT

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string lower(std::string_view text) {
  std::string out(text);
  // The parameter is unsigned char because std::tolower is undefined for the negative values that
  // a plain char above 127 can have.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// substr cuts the length to what is there, so a text shorter than the prefix simply compares
// unequal.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Splits at every "_"; empty parts count.
std::vector<std::string> split_underscores(std::string_view text) {
  // The result has at least one part, even for an empty text, so callers read element 0 without a
  // check. "a__b" gives "a", "" and "b".
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('_', start);
    parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// The whole token as a number in the C locale (a comma is never a decimal point here).
bool read_number(const std::string& token, double& value) {
  if (token.empty()) return false;
  const char* first = token.data();
  const char* last = first + token.size();
  // std::from_chars accepts a leading minus but not a plus, so the plus is stepped over here.
  if (*first == '+') ++first;
  const auto [end, ec] = std::from_chars(first, last, value);
  // Demanding that the parse ends at the last character refuses tokens such as "1.5a", of which
  // only the front is a number.
  return ec == std::errc() && end == last;
}

// The leading decimal integer of a token; 0 when it does not start with one.
long leading_integer(const std::string& token) { return std::strtol(token.c_str(), nullptr, 10); }

// One statement as "uniform <type> <name>;": the last "uniform" followed by a blank or tab that still
// leaves a blank or tab before the name, the name after the last blank or tab.
bool match_uniform(std::string_view statement, std::string& type, std::string& name) {
  if (statement.empty() || statement.back() != ';') return false;
  const std::string_view body = statement.substr(0, statement.size() - 1);
  size_t last_blank = std::string_view::npos;
  for (size_t i = body.size(); i-- > 0;) {
    if (is_blank(body[i])) {
      last_blank = i;
      break;
    }
  }
  // "uniform" and its blank take positions 0 to 7, so a last blank before position 8 leaves no
  // room for a type.
  if (last_blank == std::string_view::npos || last_blank < 8) return false;
  // The search runs backwards from the last place where the keyword and its blank still fit before
  // the final blank, so other code earlier in the same statement is passed over. In "uniform float
  // ktv_a_ktv" the last blank is at 13; the search starts at 5, matches at 0, and the type is the
  // 5 characters from 8 on. A second blank would become part of the type, which then matches no
  // known type.
  size_t at = std::min(body.size(), last_blank - 8 + 1);
  while (at-- > 0) {
    if (body.compare(at, 7, "uniform") == 0 && is_blank(body[at + 7])) {
      type = std::string(body.substr(at + 8, last_blank - (at + 8)));
      name = std::string(body.substr(last_blank + 1));
      return true;
    }
  }
  return false;
}

// The text between the first and the last "_" of a name.
std::string inner_text(const std::string& name) {
  const size_t first = name.find('_');
  const size_t last = name.rfind('_');
  // With a single "_" both searches find the same place and there is no inner text.
  if (first == std::string::npos || last <= first) return std::string();
  return name.substr(first + 1, last - first - 1);
}

// Slider and colour declarations: the widget word, the label and count numbers.
bool read_widget_declaration(const std::string& name, const char* word, size_t count, const std::string& effect,
                             std::string& label, std::vector<double>& numbers, std::string& error) {
  std::string inner = inner_text(name);
  // GLSL names cannot hold a point, so "vertslider_speed_0_1_0x5" becomes
  // "vertslider_speed_0_1_0.5" before the numbers are read.
  std::replace(inner.begin(), inner.end(), 'x', '.');
  const std::vector<std::string> tokens = split_underscores(inner);
  if (lower(tokens[0]) != word) {
    error += "unknown effect widget type (token,fx name) " + tokens[0] + "," + effect;
    return false;
  }
  label = tokens.size() > 1 ? tokens[1] : std::string();
  numbers.assign(count, 0.0);
  for (size_t i = 0; i < count; ++i) {
    // Tokens 0 and 1 are the widget word and the label, so number i is token i + 2. A missing
    // token is passed on as empty text, which read_number refuses.
    const std::string token = i + 2 < tokens.size() ? tokens[i + 2] : std::string();
    if (!read_number(token, numbers[i])) {
      error += "ill formatted number (token,fx name) " + token + "," + effect;
      return false;
    }
  }
  return true;
}

template <class T>
bool room_for(const std::vector<T>& list, const t_declaration_context& context, std::string& error) {
  // Tested before the append: with 255 records one more fits, with 256 the next is refused.
  if (list.size() < kEffectMaxDeclarations) return true;
  error += "too many declarations (fx name) " + context.effect_name;
  return false;
}

bool read_float(const std::string& name, const t_declaration_context& context, t_effect_declarations& lists,
                std::string& error) {
  const auto underscores = std::count(name.begin(), name.end(), '_');
  const std::string inner = inner_text(name);
  // The count of underscores tells the forms apart: "ktv_millis_ktv" has 2, and
  // "ktv_framecounter_environment_ktv" is the one built-in with 3.
  if (underscores == 2 || (underscores == 3 && lower(inner) == "framecounter_environment")) {
    for (const std::string& builtin : kEffectBuiltinNames) {
      if (lower(builtin) == lower(inner)) {
        if (!room_for(lists.builtins, context, error)) return false;
        lists.builtins.push_back({name, builtin});
        return true;
      }
    }
    error += "unknown uniform named " + inner + " " + context.effect_name;
    return false;
  }
  // A slider has exactly 6: one after "ktv", then one after the word, the label and each of the
  // three numbers. Any other count is passed over without an error, so a label cannot contain an
  // underscore.
  if (underscores != 6) return true;
  if (!room_for(lists.params, context, error)) return false;
  t_effect_param_decl param;
  std::vector<double> numbers;
  if (!read_widget_declaration(name, "vertslider", 3, context.effect_name, param.label, numbers, error)) return false;
  param.uniform_name = name;
  param.widget_type = kEffectParamSlider;
  param.number1 = numbers[0];
  param.number2 = numbers[1];
  param.number3 = numbers[2];
  lists.params.push_back(param);
  return true;
}

bool read_vec4(const std::string& name, const t_declaration_context& context, t_effect_declarations& lists,
               std::string& error) {
  // One number more than a slider makes 7 underscores; a vec4 with another count is an ordinary
  // uniform and is ignored.
  if (std::count(name.begin(), name.end(), '_') != 7) return true;
  if (!room_for(lists.params, context, error)) return false;
  t_effect_param_decl param;
  std::vector<double> numbers;
  if (!read_widget_declaration(name, "colorcontrol", 4, context.effect_name, param.label, numbers, error)) {
    return false;
  }
  param.uniform_name = name;
  param.widget_type = kEffectParamColour;
  param.number1 = numbers[0];
  param.number2 = numbers[1];
  param.number3 = numbers[2];
  param.number4 = numbers[3];
  lists.params.push_back(param);
  return true;
}

// Sign and number of "<plus|minus>_<n>_..." after a prefix.
int signed_offset(const std::string& rest, long* magnitude = nullptr) {
  const std::vector<std::string> tokens = split_underscores(rest);
  // "plus_3_ktv" gives 3 and "minus_2_ktv" gives -2; magnitude receives the number before the sign
  // is applied, and a token that does not start with a number counts as 0.
  const int sign = tokens[0] == "plus" ? 1 : -1;
  const long n = tokens.size() > 1 ? leading_integer(tokens[1]) : 0;
  if (magnitude) *magnitude = n;
  return static_cast<int>(sign * n);
}

bool read_sampler(const std::string& name, const t_declaration_context& context, t_effect_declarations& lists,
                  std::string& error) {
  t_effect_texture_decl decl;
  decl.uniform_name = name;
  // Checks the number as it was read, before the sign. Both ends are allowed, so 60 passes and 61
  // is refused.
  auto offset_in_range = [&](long n) {
    if (n >= -kEffectMaxFrameOffset && n <= kEffectMaxFrameOffset) return true;
    error += "frame offset out of range (number,fx name) " + std::to_string(n) + "," + context.effect_name;
    return false;
  };
  if (!room_for(lists.textures, context, error)) return false;
  // The prefixes are tested before the picture form, which takes every remaining name; a picture
  // whose file name starts with "plus_", "minus_" or "render_" is therefore read as one of the
  // other kinds.
  if (starts_with(name, "ktv_tex_plus_") || starts_with(name, "ktv_tex_minus_")) {
    long n = 0;
    decl.value = signed_offset(name.substr(8), &n);
    if (!offset_in_range(n)) return false;
    lists.uses_frame_offsets = n > 0;
  } else if (starts_with(name, "ktv_accum_buffer_")) {
    const std::vector<std::string> tokens = split_underscores(name.substr(17));
    const long n = leading_integer(tokens[0]);
    // Buffer n is drawn as colour attachment n + 1 and kept in a list of max_draw_buffers entries.
    if (n < 0 || n + 1 >= context.max_draw_buffers) {
      error += "accumulation buffer number out of range (number,fx name) " + tokens[0] + "," + context.effect_name;
      return false;
    }
    decl.value = static_cast<int>(n);
    // Attachment 0 is the effect's own picture and must lead the list once, ahead of the buffers.
    // Declaring buffer 0 and then buffer 1 gives attachments 0, 1, 2.
    if (lists.draw_buffers.empty()) lists.draw_buffers.push_back(kColourAttachment0);
    lists.draw_buffers.push_back(kColourAttachment0 + 1 + static_cast<GLenum>(n));
  } else if (starts_with(name, "ktv_tex_render_")) {
    long n = 0;
    decl.value = signed_offset(name.substr(15), &n);
    if (!offset_in_range(n)) return false;
  } else {
    // The closing "_ktv" is cut at the last underscore and the extension at the one before it, so
    // the file name itself may contain underscores: "ktv_tex_my_noise_png_ktv" asks for
    // "my_noise.png".
    std::string rest = name.substr(8);
    const size_t cut = rest.rfind('_');
    rest = rest.substr(0, cut == std::string::npos ? 0 : cut);
    const size_t dot = rest.rfind('_');
    const std::string file = dot == std::string::npos ? std::string() : rest.substr(0, dot);
    const std::string extension = dot == std::string::npos ? rest : rest.substr(dot + 1);
    const std::string picture = file + "." + extension;
    decl.aux_media = context.open_picture ? context.open_picture(context.texture_folder + picture) : nullptr;
    if (!decl.aux_media) {
      error += "corrupt shader missing aux texture " + context.effect_name + picture + " " + context.effect_name;
      return false;
    }
  }
  lists.textures.push_back(decl);
  lists.texture_copies.push_back(decl);
  return true;
}

}  // namespace

std::string strip_shader_comments(std::string text) {
  // Nothing is put in place of a removed comment, so the text on both sides of it is joined. An
  // unterminated one ends the loop, as it would otherwise be found again forever.
  while (true) {
    const size_t open = text.find("/*");
    if (open == std::string::npos) break;
    const size_t close = text.find("*/", open + 1);
    if (close == std::string::npos) break;
    text.erase(open, close + 2 - open);
  }
  while (true) {
    const size_t open = text.find("//");
    if (open == std::string::npos) break;
    const size_t end = text.find('\n', open);
    if (end == std::string::npos) break;
    text.erase(open, end + 1 - open);
  }
  return text;
}

bool parse_effect_declarations(const std::string& source, const t_declaration_context& context,
                               t_effect_declarations& lists, std::string& error) {
  const std::string text = strip_shader_comments(source);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(';', start);
    // The semicolon stays in the statement. Text after the last one is handed on without it, and
    // match_uniform refuses that.
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string_view statement(text.data() + start, end - start);
    // Advanced before the checks below, so that their continue statements cannot repeat the same
    // statement.
    start = end;
    std::string type, name;
    if (!match_uniform(statement, type, name)) continue;
    // Uniforms without both marks belong to the shader alone and are no error. A marked uniform of
    // a type not listed below is passed over as well.
    if (!starts_with(name, "ktv_") || name.find("_ktv") == std::string::npos) continue;
    bool ok = true;
    if (type == "float") {
      ok = read_float(name, context, lists, error);
    } else if (type == "vec4") {
      ok = read_vec4(name, context, lists, error);
    } else if (type == "sampler2D") {
      ok = read_sampler(name, context, lists, error);
    }
    if (!ok) return false;
  }
  return true;
}
