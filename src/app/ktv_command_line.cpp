/*
 * Turns the raw program arguments into a show file, a help flag and a list of leftovers, and words
 * the answers to the operator. The arguments go from start_arguments_of to parse_start_arguments;
 * start_file_in then completes the file name and ignored_arguments_text reports the leftovers. The
 * functions share no state and only compute values, so printing and opening are left to the
 * caller.
 */
#include "app/ktv_command_line.h"

t_start_arguments parse_start_arguments(const std::vector<std::string>& args) {
  t_start_arguments parsed;
  bool options_done = false;
  for (const std::string& arg : args) {
    // The first "--" ends the options: after it "-a.ktv" is a file name, and so is "--help".
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && (arg == "--help" || arg == "-h")) {
      // Parsing goes on after the help flag, so a show file given with it is still recorded.
      parsed.help = true;
    } else if ((!options_done && arg.size() > 1 && arg[0] == '-') || !parsed.show_file.empty() || arg.empty()) {
      parsed.ignored.push_back(arg);
    } else {
      parsed.show_file = arg;
    }
  }
  return parsed;
}

std::vector<std::string> start_arguments_of(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  return args;
}

std::string start_file_in(const std::string& show_file, const std::string& start_folder) {
  // start_folder must be non-empty from here on, because back() is called on it below.
  if (show_file.empty() || show_file.front() == '/' || start_folder.empty()) return show_file;
  std::string name = show_file;
  while (name.rfind("./", 0) == 0) name.erase(0, 2);
  // With "/home/op" as the folder, "./shows/a.ktv" becomes "/home/op/shows/a.ktv"; a folder that
  // already ends in a slash gets no second one.
  return start_folder + (start_folder.back() == '/' ? "" : "/") + name;
}

std::string start_usage_text() {
  return "Usage: ktv [SHOWFILE]\n"
         "  SHOWFILE   a show archive (.ktv), a set file (.kqs) or a legacy show file to open at start;\n"
         "             without it KTV opens the configured default show\n"
         "  --help     this text\n"
         "KTV needs an X display with OpenGL. Quit it from its window (File > Exit) or with Ctrl+C here.\n";
}

std::string ignored_arguments_text(const t_start_arguments& arguments) {
  if (arguments.ignored.empty()) return {};
  std::string text;
  for (const std::string& arg : arguments.ignored) {
    text += "ktv: ignoring the argument \"" + arg + "\"" +
            (arg.size() > 1 && arg[0] == '-' ? std::string(": KTV takes no such option\n")
                                             : std::string(": KTV opens one show file only\n"));
  }
  return text + start_usage_text();
}
