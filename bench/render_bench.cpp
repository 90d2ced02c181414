// Final passes over 1000 x 1000, 4000 x 4000 and 10000 x 10000 images: the
// product renderer at thread counts 1, 2, 4, 8 and every core (the
// benchmark's argument), the literal renderer and a plain memcpy of the
// same buffer, side by side; and preview passes of the dialog's sizes,
// set-up included. --kernels=NAME renders with that row of the kernel
// table (scalar, sse2, avx2) instead of the processor's best; --fuse=0
// copies every row and paints it after (no rows copied and painted in one
// sweep).
//
// planar/ cases render the same image over planar buffers (column step 1,
// plane step one whole plane, as hosts that lay out one plane after another
// give them) and, in the same iterations, the interleaved pass: their
// x_interleaved is the planar pass's speed as a share of the interleaved
// one's.
//
// Counters: MP/s (megapixels per second), x_memcpy (throughput as a share
// of a one-thread memcpy of the same bytes), x_memcpy_all (as a share of a
// memcpy split over every core), both copies timed in the same iterations.
// The 10000 x 10000 cases need about 1 GB; pick cases with
// --benchmark_filter (e.g. 'product/.*4000/').
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "reference_lines.h"
#include "render/draw_lines.h"
#include "render/kernels.h"
#include "tone_host.h"

using qz_tone::KernelRows;
using qz_tone::PassHost;
using qz_tone::PreviewProgress;
using qz_tone::RenderKernels;
using qz_tone::RenderOptions;
using qz_tone::RenderTone;
using qz_tone::tagConfig;
using qz_tone::TonePass;

namespace {

enum class Layer { Rgb, RgbAlpha, TransparentLayer, Grey, GreyAlpha };

struct Scenario {
  const char* name;
  uint32_t lines, rate, angle;
  Layer layer;
};

const Scenario kScenarios[] = {
    {"defaults_350dpi", 500, 20, 900, Layer::Rgb},
    {"angle1350_rate50", 500, 50, 1350, Layer::Rgb},
    {"thin_lines_30deg", 500, 10, 1200, Layer::Rgb},
    {"rgba_antialiased", 500, 20, 900, Layer::RgbAlpha},
    // Random transparency under lines that cover about half of every row.
    {"rgba_rate50_45deg", 500, 50, 1350, Layer::RgbAlpha},
    // An empty layer of its own (every pixel transparent), as illustrators
    // put tone on.
    {"defaults_transparent_layer", 500, 20, 900, Layer::TransparentLayer},
    {"grey", 500, 20, 900, Layer::Grey},
    // A grey layer with random transparency, antialiased.
    {"grey_alpha_antialiased", 500, 20, 900, Layer::GreyAlpha},
};

void PS_CALLBACK NoProgress(int32_t, int32_t) {}
Boolean PS_CALLBACK NeverAbort() { return 0; }

// As a host would: told of every row and asked once per row.
class QuietHost final : public PassHost {
 public:
  void Progress(int32_t, int32_t) override {}
  bool Abort() override { return false; }
};
QuietHost quiet;
tagConfig config;  // the settings of the scenario being measured

// The kernel row of --kernels, or null (the processor's best).
const RenderKernels* gKernels = nullptr;
// --fuse=0: every row copied, then painted (no fused rows).
bool gFuse = true;

std::unique_ptr<ToneHost> MakeHost(const Scenario& s, int32_t width, int32_t height) {
  ToneLayout l;
  l.width = width;
  l.height = height;
  const bool alpha = s.layer == Layer::RgbAlpha || s.layer == Layer::TransparentLayer ||
                     s.layer == Layer::GreyAlpha;
  l.planes = s.layer == Layer::Grey || s.layer == Layer::GreyAlpha ? 1 : 3;
  l.columnBytes = l.planes + (alpha ? 1 : 0);
  l.inTransparency = alpha ? 1 : 0;
  l.outTransparency = l.inTransparency;
  auto host = std::make_unique<ToneHost>(l);
  host->FillInputPattern(7);
  if (s.layer == Layer::TransparentLayer)
    for (size_t i = 3; i < host->in.size(); i += 4) host->in[i] = 0;
  host->SetForeground(20, 40, 200);
  host->record.abortProc = &NeverAbort;  // as a host would: asked once per row
  host->record.progressProc = &NoProgress;
  config = MakeSettings(s.lines, s.rate, s.angle, 50, 1, 0);
  return host;
}

using Clock = std::chrono::steady_clock;

double SecondsOf(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

int32_t Cores() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : int32_t(n);
}

// A copy split into one contiguous part per core, threads started and
// joined inside, as the product's pass does.
void CopyOnEveryCore(uint8_t* out, const uint8_t* in, size_t bytes) {
  const int32_t n = Cores();
  std::vector<std::thread> threads;
  const size_t part = (bytes / size_t(n) + 63) & ~size_t(63);
  for (int32_t i = 1; i < n; ++i) {
    const size_t from = std::min(bytes, part * size_t(i));
    const size_t to = std::min(bytes, from + part);
    threads.emplace_back([=] { std::memcpy(out + from, in + from, to - from); });
  }
  std::memcpy(out, in, std::min(bytes, part));
  for (std::thread& t : threads) t.join();
}

enum class Kind { Product, Reference, Memcpy };

// Each iteration times `pass` and, outside the benchmark's clock, `beside`
// (when given) and a one-thread and an every-core memcpy of the `bytes`
// from `in` to `out`; the ratios of the best times are x_memcpy and
// x_memcpy_all, which keeps them meaningful on a machine with other load.
// Returns the best time of `beside`.
template <class Pass, class Beside>
double TimeAgainstCopies(benchmark::State& state, int32_t threads, int32_t side, uint8_t* out,
                         const uint8_t* in, size_t bytes, Pass pass, Beside beside) {
  double best = 1e9, bestBeside = 1e9, bestCopy = 1e9, bestCopyAll = 1e9, total = 0;
  int64_t n = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    pass();
    benchmark::ClobberMemory();
    const double t = SecondsOf(Clock::now() - t0);
    total += t;
    best = std::min(best, t);
    ++n;
    state.PauseTiming();
    const auto b0 = Clock::now();
    beside();
    benchmark::ClobberMemory();
    const auto c0 = Clock::now();
    std::memcpy(out, in, bytes);
    benchmark::ClobberMemory();
    const auto c1 = Clock::now();
    CopyOnEveryCore(out, in, bytes);
    benchmark::ClobberMemory();
    bestBeside = std::min(bestBeside, SecondsOf(c0 - b0));
    bestCopy = std::min(bestCopy, SecondsOf(c1 - c0));
    bestCopyAll = std::min(bestCopyAll, SecondsOf(Clock::now() - c1));
    state.ResumeTiming();
  }
  const double pixels = double(side) * side;
  state.counters["threads"] = threads;
  state.counters["MP/s"] = pixels / (total / double(n)) / 1e6;
  state.counters["best_MP/s"] = pixels / best / 1e6;
  state.counters["x_memcpy"] = bestCopy / best;
  state.counters["x_memcpy_all"] = bestCopyAll / best;
  state.SetBytesProcessed(int64_t(bytes) * n);
  return bestBeside / best;
}

void Run(benchmark::State& state, const Scenario& s, Kind kind, int32_t side) {
  const int32_t threads = int32_t(state.range(0));
  auto host = MakeHost(s, side, side);
  uint8_t* out = host->out.data();
  const uint8_t* in = host->in.data();
  const size_t bytes = host->in.size();
  std::memcpy(out, in, bytes);  // touch the pages
  RenderOptions options;
  options.threads = threads;
  options.kernels = gKernels;
  options.fuseRows = gFuse;
  TonePass pass = host->Pass(config);
  pass.host = &quiet;
  TimeAgainstCopies(
      state, threads, side, out, in, bytes,
      [&] {
        switch (kind) {
          case Kind::Product:
            benchmark::DoNotOptimize(RenderTone(pass, options));
            break;
          case Kind::Reference:
            benchmark::DoNotOptimize(reference::DrawLines(host->record, config, nullptr));
            break;
          case Kind::Memcpy:
            std::memcpy(out, in, bytes);
            break;
        }
      },
      [] {});
}

// The scenario over planar buffers of the same image, timed beside the
// interleaved pass and the copies at the same thread count.
void RunPlanar(benchmark::State& state, const Scenario& s, int32_t side) {
  const int32_t threads = int32_t(state.range(0));
  auto host = MakeHost(s, side, side);
  const int32_t planes = int32_t(host->in.size() / (size_t(side) * size_t(side)));
  const size_t plane = size_t(side) * size_t(side);
  std::vector<uint8_t> planarIn(host->in.size()), planarOut(host->in.size());
  for (size_t i = 0; i < plane; ++i)
    for (int32_t p = 0; p < planes; ++p)
      planarIn[size_t(p) * plane + i] = host->in[i * size_t(planes) + size_t(p)];
  std::memcpy(planarOut.data(), planarIn.data(), planarIn.size());  // touch the pages
  uint8_t* out = host->out.data();
  const uint8_t* in = host->in.data();
  const size_t bytes = host->in.size();
  std::memcpy(out, in, bytes);
  RenderOptions options;
  options.threads = threads;
  options.kernels = gKernels;
  options.fuseRows = gFuse;
  TonePass interleaved = host->Pass(config);
  interleaved.host = &quiet;
  TonePass planar = interleaved;
  planar.in = planarIn.data();
  planar.out = planarOut.data();
  planar.inLayout.row = planar.outLayout.row = side;
  planar.inLayout.column = planar.outLayout.column = 1;
  planar.inLayout.plane = planar.outLayout.plane = int32_t(plane);
  planar.inLayout.planes = planar.outLayout.planes = planes;
  state.counters["x_interleaved"] = TimeAgainstCopies(
      state, threads, side, out, in, bytes,
      [&] { benchmark::DoNotOptimize(RenderTone(planar, options)); },
      [&] { benchmark::DoNotOptimize(RenderTone(interleaved, options)); });
}

// A preview redraw: the dialog's pass over bytes of 255, set-up included.
class NoBar : public PreviewProgress {
 public:
  void SetMaximum(int32_t) override {}
  void SetValue(int32_t) override {}
};

void RunPreview(benchmark::State& state, const Scenario& s, int32_t width, int32_t height) {
  auto host = MakeHost(s, width, height);
  NoBar bar;
  const TonePass pass = host->Pass(config, &bar);
  double best = 1e9;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(RenderTone(pass));
    benchmark::ClobberMemory();
    best = std::min(best, SecondsOf(Clock::now() - t0));
  }
  state.counters["best_us"] = best * 1e6;
}

void Register() {
  const int32_t cores = Cores();
  for (int32_t side : {1000, 4000, 10000})
    for (const Scenario& s : kScenarios) {
      const std::string name = std::string(s.name) + "/" + std::to_string(side);
      auto* product = benchmark::RegisterBenchmark(
          ("product/" + name).c_str(),
          [&s, side](benchmark::State& st) { Run(st, s, Kind::Product, side); });
      product->ArgName("threads")->Unit(benchmark::kMillisecond)->MinTime(side > 4000 ? 2.0 : 0.5);
      for (int32_t threads : {1, 2, 4, 8})
        if (threads < cores) product->Arg(threads);
      product->Arg(cores);
      if (side == 4000)
        benchmark::RegisterBenchmark(
            ("reference/" + name).c_str(),
            [&s, side](benchmark::State& st) { Run(st, s, Kind::Reference, side); })
            ->Arg(1)
            ->ArgName("threads")
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
      benchmark::RegisterBenchmark(
          ("memcpy/" + name).c_str(),
          [&s, side](benchmark::State& st) { Run(st, s, Kind::Memcpy, side); })
          ->Arg(1)
          ->ArgName("threads")
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.5);
    }
  // Planar buffers: the layers of several planes (one plane is interleaved
  // whatever its steps).
  for (int32_t side : {1000, 4000})
    for (const Scenario& s : kScenarios) {
      if (s.layer == Layer::Grey) continue;
      const std::string name = std::string(s.name) + "/" + std::to_string(side);
      auto* planar = benchmark::RegisterBenchmark(
          ("planar/" + name).c_str(), [&s, side](benchmark::State& st) { RunPlanar(st, s, side); });
      planar->ArgName("threads")->Unit(benchmark::kMillisecond)->MinTime(0.5)->Arg(1);
      if (cores > 1) planar->Arg(cores);
    }
  for (const Scenario& s : kScenarios)
    for (const auto& size : {std::pair<int32_t, int32_t>{130, 120}, {300, 300}}) {
      const std::string name = std::string(s.name) + "/" + std::to_string(size.first) + "x" +
                               std::to_string(size.second);
      benchmark::RegisterBenchmark(("preview/" + name).c_str(), [&s, size](benchmark::State& st) {
        RunPreview(st, s, size.first, size.second);
      })->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
  // --kernels=NAME, taken out before the benchmark library reads the rest.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--fuse=0") {
      gFuse = false;
      continue;
    }
    if (arg.rfind("--kernels=", 0) != 0) {
      argv[kept++] = argv[i];
      continue;
    }
    int32_t count = 0;
    const RenderKernels* const* rows = KernelRows(count);
    for (int32_t k = 0; k < count; ++k)
      if (arg.substr(10) == rows[k]->name && rows[k]->usable()) gKernels = rows[k];
    if (!gKernels) {
      std::fprintf(stderr, "no usable kernel row %s\n", arg.substr(10).c_str());
      return 1;
    }
  }
  argc = kept;
  Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
