#pragma once
// What KTV takes on its command line: one show file (a show archive, a set file or a legacy show
// file), and "--help". Anything else is named back to the operator with the usage text and ignored.

#include <string>
#include <vector>

struct t_start_arguments {
  std::string show_file;              // the first argument that is no option; empty when none
  std::vector<std::string> ignored;   // further files and options KTV does not take
  bool help = false;                  // "--help" or "-h"
};

// args: the arguments without the program name.
t_start_arguments parse_start_arguments(const std::vector<std::string>& args);
std::vector<std::string> start_arguments_of(int argc, char** argv);

// The short usage text for the standard error stream.
std::string start_usage_text();
// The lines that tell the operator what was ignored, followed by the usage text; empty when nothing
// was ignored.
std::string ignored_arguments_text(const t_start_arguments& arguments);
