/*
 * Turns the two mode files into tables of names and GLSL text. load_mode_tables_from reads a file
 * into UTF-8 lines, passes them to the parser for its format and then checks the result, so an
 * unreadable file and one without modes take the same path to the error report. The parsers work
 * on lines alone, and no state is kept between calls.
 */
#include "compositing/ktv_mode_tables.h"

#include <wx/convauto.h>
#include <wx/string.h>

#include <cstdio>
#include <memory>

#include "core/ktv_folders.h"
#include "core/ktv_log.h"

namespace {

bool starts_with(const std::string& line, std::string_view prefix) {
  return line.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::vector<std::string> split_mode_table_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch != '\n' && ch != '\r') continue;
    lines.emplace_back(text.substr(start, i - start));
    // CR LF counts as one line end. For a, CR, LF, b the LF at index 2 is stepped over, start
    // becomes 3 and the lines are a and b; otherwise an empty line would appear between them.
    if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  lines.emplace_back(text.substr(start));
  return lines;
}

t_wipe_mode_table parse_wipe_modes(const std::vector<std::string>& lines) {
  t_wipe_mode_table table;
  for (const std::string& line : lines) {
    // Must come before the plain "//" test, which matches these lines too and would drop the mode
    // names.
    if (starts_with(line, "//--")) {
      table.names.push_back(line.substr(4));
    } else if (line.empty() || starts_with(line, "//")) {
      continue;
    } else {
      table.functions += line;
      table.functions += '\n';
    }
  }
  return table;
}

t_layer_mode_table parse_layer_modes(const std::vector<std::string>& lines) {
  t_layer_mode_table table;
  for (size_t n = 1; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    if (line.empty() || starts_with(line, "//")) continue;
    const size_t semicolon = line.find(';');
    if (semicolon == std::string::npos) {
      // The empty statement keeps both lists the same length, so one index names the same mode in
      // each.
      table.statements.emplace_back();
      table.names.push_back(line.size() > 2 ? line.substr(2) : std::string());
    } else {
      table.statements.push_back(line.substr(0, semicolon + 1));
      // For "A;--Add" the semicolon is at 1 and the name starts at 4. The bound keeps substr from
      // throwing on a line that ends sooner.
      table.names.push_back(semicolon + 3 < line.size() ? line.substr(semicolon + 3) : std::string());
    }
  }
  return table;
}

bool read_mode_table_lines(const std::string& path, std::vector<std::string>& lines) {
  lines.clear();
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return false;
  std::string bytes;
  char buffer[8192];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    if (bytes.size() + got > kModeTableMaxBytes) return false;
    bytes.append(buffer, got);
  }
  if (std::ferror(file.get())) return false;
  std::string text;
  if (!bytes.empty()) {
    wxConvAuto conv;
    const wxString decoded(bytes.data(), conv, bytes.size());
    text = decoded.utf8_string();
  }
  lines = split_mode_table_lines(text);
  return true;
}

t_mode_tables load_mode_tables_from(const std::string& wipe_path, const std::string& layer_path) {
  t_mode_tables tables;
  std::vector<std::string> lines;
  if (read_mode_table_lines(wipe_path, lines)) tables.wipe = parse_wipe_modes(lines);
  if (tables.wipe.names.empty()) {
    KTV_ERROR("Wipe modes file corrupt, please re-install");
    // Without a name no mode can be chosen, so code gathered from such a file is dropped as well.
    tables.wipe = {};
  }
  if (read_mode_table_lines(layer_path, lines)) tables.layer = parse_layer_modes(lines);
  if (tables.layer.statements.empty()) {
    KTV_ERROR("Layer modes file corrupt, please re-install");
    tables.layer.statements = {kBuiltinLayerModeStatement};
    tables.layer.names = {kBuiltinLayerModeName};
  }
  return tables;
}

t_mode_tables load_mode_tables() {
  return load_mode_tables_from(app_relative_path("layer-wipe-track/wipemodes.txt"),
                               app_relative_path("layer-wipe-track/layermodes.txt"));
}
