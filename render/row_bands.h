// The rows of one pass shared out among threads.
//
// Rows are handed out in small runs, in order, from one counter, so that the
// rows already rendered are always nearly a prefix of the image. The calling
// thread renders rows too, and it alone talks to the host: it is told of row
// y (progress, abort check) only once every row above y is rendered, in row
// order and once per row, exactly as a single thread would tell it. Every
// thread is started and joined within one call; a thread that cannot be
// started leaves its share to the others.
#pragma once

#include <cstdint>

namespace qz_tone {

// Most threads one pass uses.
constexpr int32_t kMaxBandThreads = 64;

class BandedRows {
 public:
  virtual ~BandedRows() = default;
  // On the calling thread, for y = 0, 1, ... in order, when rows 0..y-1 are
  // rendered. False stops the pass before row y.
  virtual bool Reached(int32_t y) = 0;
  // Renders row y, on any thread; `worker` (0..threads-1, 0 the calling
  // thread) is the same for every row of one thread, and `nextFollows` says
  // that the same thread renders row y + 1 next. A row may be rendered again
  // later (it must come out the same).
  virtual void Row(int32_t y, int32_t worker, bool nextFollows) = 0;
};

struct BandOutcome {
  // Rows that were Reached, answering true: 0..reached-1.
  int32_t reached = 0;
  // Rows rendered: 0..rendered-1. Below `reached` only when a thread failed;
  // the caller then renders rows rendered..reached-1 and goes on with row
  // `reached` (not yet asked).
  int32_t rendered = 0;
  // Reached(reached) answered false (then rendered >= reached). Rows from
  // `reached` on may have been rendered all the same.
  bool stopped = false;
};

struct BandPlan {
  int32_t threads = 1;
  int32_t rowsPerRun = 1;
  // Every thread is started. Otherwise threads stop starting others once
  // half the rows are handed out (where starts are slow, as under Wine, the
  // rows are gone before the last threads would start).
  bool forced = false;
  // A test's stand-in for a system without threads to spare: starting the
  // thread of this index (1..threads-1) fails, and so do those after it.
  int32_t failingStart = 0;
};

// Renders rows [0, rows) on up to plan.threads threads. A pass that gains
// nothing from threads returns after its first rows, not stopped, with
// `reached` below the row count: the caller renders the rest on its own.
BandOutcome RenderInBands(BandedRows& rows, int32_t rowCount, const BandPlan& plan);

// Renders rows [0, rows) of a pass: on up to plan.threads threads where
// `anyOrder` says that rows may be rendered out of order (a stop can still
// restore the rows after it), else on the calling thread, telling the host
// of each row as one thread would. Returns the row the pass stopped before
// (Reached answered false; the caller restores the rows from it on), or
// rowCount once every row is rendered.
int32_t RenderRows(BandedRows& rows, int32_t rowCount, const BandPlan& plan, bool anyOrder);

// How many threads a pass of `rows` rows of `rowBytes` bytes each is worth:
// `forced` when above 0 (at most one per row), otherwise every core for a
// pass large enough to gain and 1 for small ones (the preview's).
BandPlan PlanBands(int32_t rows, int64_t rowBytes, int32_t forced);

}  // namespace qz_tone
