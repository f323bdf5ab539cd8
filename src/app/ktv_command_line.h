#pragma once
// What KTV takes on its command line: one show file (a show archive, a set file or a legacy show
// file), and "--help". Anything else is named back to the operator with the usage text and ignored.

#include <string>
#include <vector>

struct t_start_arguments {
  std::string show_file;             // the first argument that is no option; empty when none
  std::vector<std::string> ignored;  // further files and options KTV does not take
  bool help = false;                 // "--help" or "-h"
};

// args: the arguments without the program name.
t_start_arguments parse_start_arguments(const std::vector<std::string>& args);
std::vector<std::string> start_arguments_of(int argc, char** argv);
// The show file as the program opens it: a relative name is taken in the folder the program was
// started in (start_folder), which is no longer the working folder once the start-up has moved to
// the program's own folder. Empty stays empty; an absolute name stays as it is.
std::string start_file_in(const std::string& show_file, const std::string& start_folder);

// The short usage text for the standard error stream.
std::string start_usage_text();
// The lines that tell the operator what was ignored, followed by the usage text; empty when nothing
// was ignored.
std::string ignored_arguments_text(const t_start_arguments& arguments);
