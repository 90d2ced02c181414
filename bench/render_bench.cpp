// Final passes over a 4000 x 4000 image: the product renderer, the literal
// renderer and a plain memcpy of the same buffer, side by side. Counters:
// MP/s (megapixels per second) and x_memcpy (throughput as a share of the
// copy's, measured in the same run).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "reference_lines.h"
#include "render/draw_lines.h"
#include "tone_host.h"

namespace {

constexpr int32_t kSide = 4000;

struct Scenario {
  const char* name;
  uint32_t lines, rate, angle;
  bool transparency;
};

const Scenario kScenarios[] = {
    {"defaults_350dpi", 500, 20, 900, false},
    {"angle1350_rate50", 500, 50, 1350, false},
    {"thin_lines_30deg", 500, 10, 1200, false},
    {"rgba_antialiased", 500, 20, 900, true},
};

void PS_CALLBACK NoProgress(int32_t, int32_t) {}
Boolean PS_CALLBACK NeverAbort() { return 0; }

std::unique_ptr<ToneHost> MakeHost(const Scenario& s) {
  ToneLayout l;
  l.width = kSide;
  l.height = kSide;
  l.planes = 3;
  l.columnBytes = s.transparency ? 4 : 3;
  l.inTransparency = s.transparency ? 1 : 0;
  l.outTransparency = l.inTransparency;
  auto host = std::make_unique<ToneHost>(l);
  host->FillInputPattern(7);
  host->SetForeground(20, 40, 200);
  host->record.abortProc = &NeverAbort;  // as a host would: asked once per row
  host->record.progressProc = &NoProgress;
  config = MakeSettings(s.lines, s.rate, s.angle, 50, 1, 0);
  return host;
}

using Clock = std::chrono::steady_clock;

double SecondsOf(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

enum class Kind { Product, Reference, Memcpy };

// Each iteration times one pass and, outside the benchmark's clock, one
// memcpy of the same buffer; the ratio of the best times of both is
// x_memcpy, which keeps it meaningful on a machine with other load.
void Run(benchmark::State& state, const Scenario& s, Kind kind) {
  auto host = MakeHost(s);
  std::memcpy(host->out.data(), host->in.data(), host->in.size());  // touch the pages
  double best = 1e9, bestCopy = 1e9, total = 0;
  int64_t n = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    switch (kind) {
      case Kind::Product:
        benchmark::DoNotOptimize(DrawLines(nullptr));
        break;
      case Kind::Reference:
        benchmark::DoNotOptimize(reference::DrawLines(nullptr));
        break;
      case Kind::Memcpy:
        std::memcpy(host->out.data(), host->in.data(), host->in.size());
        break;
    }
    benchmark::ClobberMemory();
    const double t = SecondsOf(Clock::now() - t0);
    total += t;
    best = std::min(best, t);
    ++n;
    state.PauseTiming();
    const auto c0 = Clock::now();
    std::memcpy(host->out.data(), host->in.data(), host->in.size());
    benchmark::ClobberMemory();
    bestCopy = std::min(bestCopy, SecondsOf(Clock::now() - c0));
    state.ResumeTiming();
  }
  const double pixels = double(kSide) * kSide;
  state.counters["MP/s"] = pixels / (total / double(n)) / 1e6;
  state.counters["best_MP/s"] = pixels / best / 1e6;
  state.counters["x_memcpy"] = bestCopy / best;
  state.SetBytesProcessed(int64_t(host->in.size()) * n);
}

void Register() {
  for (const Scenario& s : kScenarios) {
    const std::string name = s.name;
    benchmark::RegisterBenchmark(("product/" + name).c_str(),
                                 [&s](benchmark::State& st) { Run(st, s, Kind::Product); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
    benchmark::RegisterBenchmark(("reference/" + name).c_str(),
                                 [&s](benchmark::State& st) { Run(st, s, Kind::Reference); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark(("memcpy/" + name).c_str(),
                                 [&s](benchmark::State& st) { Run(st, s, Kind::Memcpy); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
