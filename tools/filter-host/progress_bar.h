// The progress bar drawn on standard error while the filter runs, from the
// plug-in's progress calls. Drawn only when standard error is a terminal, so
// logs and pipes stay clean.
#pragma once

#include <cstdint>

class ProgressBar {
 public:
  explicit ProgressBar(bool enabled) : enabled_(enabled) {}
  ~ProgressBar() { End(); }

  void Update(int32_t done, int32_t total);
  // Ends the bar's line, if one was drawn; a completed run shows 100 per
  // cent even when the plug-in's last call reported the row before the end.
  void End(bool completed = false);

 private:
  bool enabled_;
  bool drawn_ = false;
  int lastPercent_ = -1;
};
