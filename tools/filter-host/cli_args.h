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

struct RectArgument {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

struct RunArguments {
  // "-" as the input is standard input, as the output standard output.
  std::string plugin, input, output;
  std::vector<ParamArgument> params;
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
};

struct CommandLine {
  enum class Kind { Help, Version, Info, Run } kind = Kind::Help;
  std::string plugin;  // Info
  RunArguments run;    // Run
};

// Fills `out` from the arguments after the program name. On a malformed
// command line returns false with a one-line reason in `error`.
bool ParseCommandLine(const std::vector<std::string>& args, CommandLine& out, std::string& error);

// Value parsers shared with the parameter and preset handling.
bool ParseInt32(const std::string& text, int32_t& value);
bool ParseBooleanWord(const std::string& text, bool& value);

std::string UsageText();
