#include "progress_bar.h"

#include <cstdio>

void ProgressBar::Phase(const char* name) {
  phase_ = name;
  lastPercent_ = -1;
}

void ProgressBar::Update(int64_t done, int64_t total) {
  if (!enabled_ || total <= 0) return;
  if (done < 0) done = 0;
  if (done > total) done = total;
  const int percent = int(done * 100 / total);
  if (percent == lastPercent_) return;  // a redraw per row would flood a slow terminal
  lastPercent_ = percent;
  constexpr int kWidth = 40;
  char bar[kWidth + 1];
  const int filled = percent * kWidth / 100;
  for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kWidth] = 0;
  std::fprintf(stderr, "\r%-9s [%s] %3d%%", phase_, bar, percent);
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressBar::End(bool completed) {
  if (!drawn_) return;
  if (completed) Update(1, 1);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  drawn_ = false;
  lastPercent_ = -1;
}
