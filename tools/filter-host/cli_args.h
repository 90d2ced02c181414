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

struct RunArguments {
  // "-" as the input is standard input, as the output standard output.
  std::string plugin, input, output;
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
  bool verbose = false;  // print the tone drawn
  bool force = false;    // replace write-protected outputs
};

struct CommandLine {
  enum class Kind { Help, Version, Info, Run } kind = Kind::Help;
  std::string helpTopic;  // Help: "" (everything), "info" or "run"
  std::string plugin;     // Info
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

// The option that sets the setting of `key` in the dialog's units ("--lpi"),
// or null.
const char* SettingOptionName(uint32_t key);

// The value a setting option (--lpi) gives the setting of `key`, checked
// against the setting's range in the settings table. Returns false with a
// one-line reason (the range included) in `error`.
bool ParseSettingValue(const std::string& option, uint32_t key, const std::string& text,
                       int32_t& value, std::string& error);
