#include "manual.h"

#include <vector>

#include "cli_args.h"

namespace {

// Text for roff: backslashes doubled, dashes as minus signs (so that
// options can be searched for and copied), no control character at a
// line's start.
std::string Roff(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

// Words for a shell's single quotes.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string Joined(const std::vector<std::string>& words, const char* between = " ") {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : between) + w;
  return out;
}

// Options whose value names a file or a folder.
bool TakesFile(const OptionDoc& o) { return o.valueName == "FILE" || o.valueName == "DIR"; }

}  // namespace

std::string ManPage() {
  std::string m =
      ".TH FILTER-HOST 1 \"\" \"filter-host " QZ_VERSION
      "\" \"User Commands\"\n"
      ".SH NAME\n"
      "filter\\-host \\- apply the line-tone filter plug-in to PNG and TIFF files\n"
      ".SH SYNOPSIS\n"
      ".B filter\\-host run\n[\\fIPLUGIN\\fR] \\fIINPUT OUTPUT\\fR [\\fIoptions\\fR]\n.br\n"
      ".B filter\\-host run\n[\\fIPLUGIN\\fR] \\fIINPUT\\fR... \\fB\\-\\-out\\-dir\\fR "
      "\\fIDIR\\fR [\\fIoptions\\fR]\n.br\n"
      ".B filter\\-host info\n[\\fIPLUGIN\\fR]\n.br\n"
      ".B filter\\-host help\n[\\fICOMMAND\\fR]\n.br\n"
      ".B filter\\-host \\-\\-version\n"
      ".SH DESCRIPTION\n"
      "\\fBrun\\fR applies the filter plug-in to a PNG or TIFF image through the plug-in's own "
      "entry point, as an image editor does, and writes a PNG or TIFF image. INPUT's format is "
      "read from its content, OUTPUT's follows its extension (.png, .tif, .tiff); \\- is "
      "standard input or output. With \\fB\\-\\-out\\-dir\\fR every INPUT is written into DIR "
      "under its own name, several pages at once, one line per page and a summary.\n"
      ".PP\n"
      "\\fBinfo\\fR prints what the plug-in declares in its resources, without running it.\n"
      ".PP\n"
      "PLUGIN is a file; when it is left out the module named by \\fBQZLINES_PLUGIN\\fR is "
      "used, else the one installed with the program. In a batch the first name is PLUGIN when "
      "it ends in .8bf, .so or .dll.\n"
      ".SH OPTIONS\n";
  for (const OptionDoc& o : RunOptionDocs()) {
    m += ".TP\n.B " + (o.shortName.empty() ? "" : Roff(o.shortName) + ", ") + Roff(o.name);
    if (!o.valueName.empty()) m += " \\fI" + Roff(o.valueName) + "\\fR";
    m += "\n" + Roff(o.help) + "\n";
  }
  m += ".TP\n.B \\-h, \\-\\-help\nprint the usage of the command\n"
       ".SH ENVIRONMENT\n"
       ".TP\n.B QZLINES_PLUGIN\nthe plug-in module to load when the command line names none\n"
       ".SH EXIT STATUS\n"
       "0 success (in a batch: every page written or skipped as asked), 1 the filter reported an "
       "error, 2 bad arguments, 3 cancelled, 4 an image or preset file cannot be read or written, "
       "5 the plug-in cannot be loaded. A batch exits with the status of its first failed page. "
       "Ctrl\\-C ends the program by SIGINT once what it had begun to write is removed.\n";
  return m;
}

std::string BashCompletion() {
  std::vector<std::string> options = {"--help"}, files, cases;
  for (const OptionDoc& o : RunOptionDocs()) {
    options.push_back(o.name);
    if (!o.shortName.empty()) options.push_back(o.shortName);
    const std::string names = o.name + (o.shortName.empty() ? "" : "|" + o.shortName);
    if (!o.choices.empty())
      cases.push_back("    " + names + ") COMPREPLY=($(compgen -W " + Quoted(Joined(o.choices)) +
                      " -- \"$cur\")); return ;;");
    else if (o.valueName == "DIR")
      cases.push_back("    " + names + ") COMPREPLY=($(compgen -d -- \"$cur\")); return ;;");
    else if (TakesFile(o))
      cases.push_back("    " + names + ") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;");
    else if (!o.valueName.empty())
      cases.push_back("    " + names + ") return ;;");
  }
  return "# bash completion for filter-host (made from its option table)\n"
         "_filter_host() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
         "    COMPREPLY=($(compgen -W 'run info help --version --help' -- \"$cur\"))\n"
         "    return\n"
         "  fi\n"
         "  case $prev in\n" +
         Joined(cases, "\n") +
         "\n  esac\n"
         "  case ${COMP_WORDS[1]} in\n"
         "    run)\n"
         "      case $cur in\n"
         "        -*) COMPREPLY=($(compgen -W " +
         Quoted(Joined(options)) +
         " -- \"$cur\")) ;;\n"
         "        *) COMPREPLY=($(compgen -f -- \"$cur\")) ;;\n"
         "      esac ;;\n"
         "    info) COMPREPLY=($(compgen -f -- \"$cur\")) ;;\n"
         "    help) COMPREPLY=($(compgen -W 'run info' -- \"$cur\")) ;;\n"
         "  esac\n"
         "}\n"
         "complete -o filenames -F _filter_host filter-host\n";
}

std::string ZshCompletion() {
  std::string specs;
  for (const OptionDoc& o : RunOptionDocs()) {
    std::string help = o.help;
    for (char& c : help)
      if (c == '[' || c == ']' || c == ':') c = c == ':' ? ',' : c == '[' ? '(' : ')';
    std::string action;
    if (!o.choices.empty())
      action = ":" + o.valueName + ":(" + Joined(o.choices) + ")";
    else if (o.valueName == "DIR")
      action = ":" + o.valueName + ":_files -/";
    else if (TakesFile(o))
      action = ":" + o.valueName + ":_files";
    else if (!o.valueName.empty())
      action = ":" + o.valueName + ": ";
    const std::string names = o.shortName.empty() ? o.name : "{" + o.shortName + "," + o.name + "}";
    std::string spec = names + "[" + help + "]" + action;
    if (!o.shortName.empty()) {
      // Brace expansion needs the braces outside the quotes.
      specs += "    " + names + Quoted("[" + help + "]" + action) + " \\\n";
    } else {
      specs += "    " + Quoted(spec) + " \\\n";
    }
  }
  return "#compdef filter-host\n"
         "# zsh completion for filter-host (made from its option table)\n"
         "_filter-host() {\n"
         "  if (( CURRENT == 2 )); then\n"
         "    _values command run info help --version --help\n"
         "    return\n"
         "  fi\n"
         "  case $words[2] in\n"
         "  run)\n"
         "    shift words; (( CURRENT-- ))\n"
         "    _arguments -s \\\n" +
         specs +
         "    '(- *)--help[print the usage of run]' \\\n"
         "    '*:file:_files' ;;\n"
         "  info) _files ;;\n"
         "  help) _values command run info ;;\n"
         "  esac\n"
         "}\n"
         "_filter-host \"$@\"\n";
}

std::string FishCompletion() {
  std::string f =
      "# fish completion for filter-host (made from its option table)\n"
      "complete -c filter-host -f -n __fish_use_subcommand -a 'run info help'\n"
      "complete -c filter-host -f -n __fish_use_subcommand -l version -d 'print the version'\n"
      "complete -c filter-host -n '__fish_seen_subcommand_from run' -l help -d 'print the usage "
      "of run'\n";
  for (const OptionDoc& o : RunOptionDocs()) {
    std::string line =
        "complete -c filter-host -n '__fish_seen_subcommand_from run' -l " + o.name.substr(2);
    if (!o.shortName.empty()) line += " -s " + o.shortName.substr(1);
    if (!o.valueName.empty()) line += " -r";
    if (!o.choices.empty()) line += " -f -a " + Quoted(Joined(o.choices));
    if (o.valueName == "DIR") line += " -f -a '(__fish_complete_directories)'";
    line += " -d " + Quoted(o.help);
    f += line + "\n";
  }
  return f;
}
