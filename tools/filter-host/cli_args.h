// The command line of filter-host, checked for form only. Whether a
// parameter name exists and what type it takes is known once the plug-in's
// terminology is read (see run_command.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image_file.h"
#include "text/parse_int.h"

struct ParamArgument {
  std::string name;   // terminology name or four-character key, as typed
  std::string value;  // as typed
};

// --foreground: an RGB colour, or a grey level for grey images.
struct ForegroundArgument {
  bool grey = false;
  std::array<uint8_t, 3> rgb{0, 0, 0};
  uint8_t level = 0;  // when grey
};

// A setting given in the dialog's units (--lpi 50, --angle -45) or as on or
// off, already checked against its range and converted to the value the
// plug-in stores and scripts (500, 450).
struct SettingArgument {
  uint32_t key = 0;    // the setting's descriptor key
  int32_t value = 0;   // stored units; 0 or 1 for a flag
  std::string option;  // the option as declared ("--lpi"), for messages
  std::string text;    // the value as typed
};

struct RectArgument {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

// What a batch does with an output that exists already.
enum class ExistingOutput { Refuse, Skip, Replace };

struct RunArguments {
  // "-" as the input is standard input, as the output standard output. An
  // empty plugin was not given: it is looked for (plugin_path.h).
  std::string plugin, input, output;
  // A batch (--out-dir): every input, each written into the folder under a
  // name made from its own (batch_command.cpp).
  std::vector<std::string> inputs;
  std::optional<std::string> outDir;
  std::optional<std::string> suffix;  // added to each output's name before its extension
  std::optional<int32_t> jobs;        // pages at once; none: from the cores and memory
  bool stopOnError = false;
  std::optional<ExistingOutput> existing;
  std::vector<ParamArgument> params;
  std::vector<SettingArgument> settings;  // --lpi, --rate, --angle, --start, --antialias, ...
  std::optional<std::string> preset;
  std::optional<std::string> savePreset;
  std::optional<std::string> mask;
  std::optional<double> dpi;
  std::optional<ForegroundArgument> foreground;
  std::optional<RectArgument> rect;
  std::optional<std::string> hostProfile;  // a host profile's name, checked by the run
  std::optional<int32_t> compression;      // zlib level of the output PNG (or Deflate TIFF)
  std::optional<ImageFormat> format;       // the output's format (needed for "-")
  std::optional<TiffCompression> tiffCompression;
  bool dialog = false;
  bool verbose = false;          // print the tone drawn
  bool quiet = false;            // print errors only
  bool force = false;            // replace write-protected outputs; write an image to a terminal
  bool requireDpi = false;       // refuse an image that gives no resolution
  std::optional<int32_t> depth;  // 8: convert 16-bit samples to 8 bits
  bool Batch() const { return outDir.has_value(); }
};

struct CommandLine {
  enum class Kind { Help, Version, Info, Run } kind = Kind::Help;
  std::string helpTopic;  // Help: "" (everything), "info" or "run"
  std::string plugin;     // Info; empty: looked for
  RunArguments run;       // Run
};

// Fills `out` from the arguments after the program name. On a malformed
// command line returns false with a one-line reason in `error`.
bool ParseCommandLine(const std::vector<std::string>& args, CommandLine& out, std::string& error);

// Value parsers shared with the parameter and preset handling; integers are
// read as everywhere else in the tree.
using qztext::ParseInt32;
bool ParseBooleanWord(const std::string& text, bool& value);

// The help: everything for an empty topic, else the command's ("info",
// "run").
std::string UsageText(const std::string& topic = "");

// The options of run as the help lists them, for the manual page and the
// shell completions made from the same table.
struct OptionDoc {
  std::string name;                  // "--dpi"
  std::string shortName;             // "-j", or empty
  std::string valueName;             // "N", or empty for a flag
  std::string help;                  // one paragraph, lines joined by spaces
  std::vector<std::string> choices;  // the words a value may be, when it is one of a few
};
std::vector<OptionDoc> RunOptionDocs();

// Whether a name is that of a plug-in module rather than an image (.8bf,
// .so, .dll in any case): the first name of a batch is the plug-in when it
// is one.
bool IsModuleName(const std::string& path);

// The option that sets the setting of `key` in the dialog's units ("--lpi"),
// or null.
const char* SettingOptionName(uint32_t key);

// The value a setting option (--lpi) gives the setting of `key`, checked
// against the setting's range in the settings table. Returns false with a
// one-line reason (the range included) in `error`.
bool ParseSettingValue(const std::string& option, uint32_t key, const std::string& text,
                       int32_t& value, std::string& error);
