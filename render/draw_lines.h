// The line rasterizer.
#pragma once

#include <cstdint>

// The preview's progress bar, as the rasterizer drives it.
class PreviewProgress {
 public:
  virtual ~PreviewProgress() = default;
  virtual void SetMaximum(int32_t maximum) = 0;
  virtual void SetValue(int32_t value) = 0;
};

// Renders the tone over the host's inRect into outData. With `pgb` (a
// preview pass) the output starts as bytes of 255 and the progress bar is
// driven; without it (the final pass) the output starts as a copy of the
// input, progress goes to the host and its abort check is polled per row.
// Returns 1 when every row was rendered, 0 when the host asked to stop.
int32_t DrawLines(PreviewProgress* pgb);
