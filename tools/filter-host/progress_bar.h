// The progress bar drawn on standard error through a run: reading the
// image, the filter (from the plug-in's progress calls), writing the
// output, each with its name. Drawn only when standard error is a terminal,
// so logs and pipes stay clean.
#pragma once

#include <cstdint>

class ProgressBar {
 public:
  explicit ProgressBar(bool enabled) : enabled_(enabled) {}
  ~ProgressBar() { End(); }

  // The step the next updates belong to ("reading", "filtering", "writing").
  void Phase(const char* name);
  void Update(int64_t done, int64_t total);
  // Ends the bar's line, if one was drawn; a completed run shows 100 per
  // cent even when the last call reported the row before the end.
  void End(bool completed = false);

 private:
  bool enabled_;
  bool drawn_ = false;
  const char* phase_ = "";
  int lastPercent_ = -1;
};
