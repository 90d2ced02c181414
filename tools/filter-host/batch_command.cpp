// filter-host run ... --out-dir DIR: many pages in one process. The plug-in
// is loaded once and the settings read once (PrepareRun); then several
// workers take the pages in order, each reading, filtering and writing one
// page as a single run does (RunPage). Reading and encoding run side by
// side; the plug-in's part of a page runs one page at a time (the plug-in
// keeps its run in process-wide state, and so does the host library's
// session), on as many threads of its own as the page gains from.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "batch.h"
#include "cli_args.h"
#include "exit_codes.h"
#include "image_file.h"
#include "interrupt.h"
#include "messages.h"
#include "run_page.h"
#include "system_info.h"

namespace fs = std::filesystem;

namespace {

fs::path PathOf(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8(const fs::path& p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

// Memory the pages hold at once, within a budget: a page that would exceed
// it waits for others to finish, unless it is the only one.
class MemoryBudget {
 public:
  explicit MemoryBudget(uint64_t budget) : budget_(budget) {}
  void Reserve(uint64_t bytes) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return used_ == 0 || budget_ == 0 || used_ + bytes <= budget_; });
    used_ += bytes;
  }
  void Release(uint64_t bytes) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      used_ -= std::min(used_, bytes);
    }
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  uint64_t budget_, used_ = 0;
};

struct Page {
  std::string input, output;
  enum class Outcome { NotStarted, Written, Skipped, Failed } outcome = Outcome::NotStarted;
  int code = kExitSuccess;
};

std::string Seconds(std::chrono::steady_clock::duration d) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", std::chrono::duration<double>(d).count());
  return text;
}

// What tells two names of one file apart from names of two: the absolute
// name with links followed, and on Windows in one case, as its file systems
// take names.
fs::path FileKey(const fs::path& p) {
  std::error_code ec;
  fs::path key = fs::weakly_canonical(p, ec);
#if defined(_WIN32)
  std::wstring w = key.wstring();
  for (wchar_t& c : w)
    if (c >= L'A' && c <= L'Z') c = wchar_t(c - L'A' + L'a');
  key = w;
#endif
  return key;
}

// The pages: each input with its output in DIR, checked against each other
// before anything runs. Returns kExitSuccess, or the exit code after
// reporting.
int PlanPages(const RunArguments& a, std::vector<Page>& pages) {
  std::error_code ec;
  const fs::path dir = PathOf(*a.outDir);
  if (!fs::is_directory(dir, ec)) {
    Say(MessageKind::Error, "--out-dir '" + *a.outDir +
                                "': " + (fs::exists(dir, ec) ? "not a folder" : "no such folder") +
                                "; nothing was run");
    return kExitImageError;
  }
  std::map<fs::path, std::string> outputs, inputs;
  for (const std::string& in : a.inputs) {
    if (in == "-") {
      Say(MessageKind::Error,
          "a batch (--out-dir) reads files only, not standard input; nothing was run");
      return kExitBadArguments;
    }
    const fs::path name = PathOf(in).filename();
    fs::path stem = name.stem(), ext = name.extension();
    if (a.format) ext = *a.format == ImageFormat::Png ? ".png" : ".tif";
    const fs::path out = dir / PathOf(Utf8(stem) + a.suffix.value_or("") + Utf8(ext));
    const fs::path key = FileKey(out);
    if (const auto [at, fresh] = outputs.emplace(key, in); !fresh) {
      Say(MessageKind::Error, "'" + at->second + "' and '" + in + "' would both be written to '" +
                                  Utf8(out) +
                                  "'; give them different names (or --suffix); nothing was run");
      return kExitBadArguments;
    }
    inputs.emplace(FileKey(PathOf(in)), in);
    pages.push_back({in, Utf8(out)});
  }
  // A page may replace its own input (with --overwrite), never another's.
  for (const Page& p : pages) {
    const auto other = inputs.find(FileKey(PathOf(p.output)));
    if (other != inputs.end() && other->second != p.input) {
      Say(MessageKind::Error, "the output of '" + p.input + "', '" + p.output +
                                  "', is the input '" + other->second +
                                  "' of another page; nothing was run");
      return kExitBadArguments;
    }
  }
  return kExitSuccess;
}

// Whether `name` matches `pattern`, whose * stands for any run of
// characters and ? for one; letters in any case (Windows names).
bool Matches(const std::string& pattern, const std::string& name) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  size_t p = 0, n = 0, star = std::string::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
      ++p, ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

std::vector<std::string> ExpandWildcards(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& name : names) {
    const fs::path path = PathOf(name);
    const std::string leaf = Utf8(path.filename());
    std::error_code ec;
    if (leaf.find_first_of("*?") == std::string::npos || fs::exists(path, ec)) {
      out.push_back(name);
      continue;
    }
    // The folder part as written, so that the names stay as relative as
    // the pattern was.
    const std::string folder = name.substr(0, name.size() - leaf.size());
    std::vector<std::string> found;
    for (const auto& entry :
         fs::directory_iterator(folder.empty() ? fs::path(".") : PathOf(folder), ec)) {
      const std::string file = Utf8(entry.path().filename());
      if (entry.is_regular_file(ec) && Matches(leaf, file)) found.push_back(folder + file);
    }
    std::sort(found.begin(), found.end());
    if (found.empty()) found.push_back(name);  // reported as a file that cannot be read
    out.insert(out.end(), found.begin(), found.end());
  }
  return out;
}

int32_t DefaultJobs(size_t pages, int32_t cores) {
  const int32_t half = std::max<int32_t>(1, (cores + 1) / 2);
  return int32_t(std::clamp<size_t>(pages, 1, size_t(half)));
}

int BatchCommand(const RunArguments& a) {
  if (a.savePreset) {
    Say(MessageKind::Error,
        "--save-preset saves one run's settings; a batch (--out-dir) plays them back "
        "(save them in a run of one page first)");
    return kExitBadArguments;
  }
  RunContext context;
  if (const int code = PrepareRun(a, context); code != kExitSuccess) return code;
  std::vector<Page> pages;
#if defined(_WIN32)
  // cmd.exe and PowerShell hand a program its patterns as they are typed.
  RunArguments expanded = a;
  expanded.inputs = ExpandWildcards(a.inputs);
  if (const int code = PlanPages(expanded, pages); code != kExitSuccess) return code;
#else
  if (const int code = PlanPages(a, pages); code != kExitSuccess) return code;
#endif

  const int32_t jobs = a.jobs ? std::min<int32_t>(*a.jobs, int32_t(pages.size()))
                              : DefaultJobs(pages.size(), CoreCount());
  // Most of the free memory, so that the system keeps some for itself.
  MemoryBudget budget(AvailableMemory() / 10 * 8);
  std::mutex pluginLock;
  PageSharing sharing;
  sharing.plugin = &pluginLock;
  sharing.reserve = [&](uint64_t bytes) { budget.Reserve(bytes); };
  sharing.release = [&](uint64_t bytes) { budget.Release(bytes); };

  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  const ExistingOutput existing = a.existing.value_or(ExistingOutput::Refuse);
  const auto started = std::chrono::steady_clock::now();
  auto work = [&] {
    for (;;) {
      if (stop || InterruptRequested()) return;
      const size_t i = next++;
      if (i >= pages.size()) return;
      Page& page = pages[i];
      const auto pageStart = std::chrono::steady_clock::now();
      std::error_code ec;
      std::string lines, outcome;
      if (fs::exists(PathOf(page.output), ec) && existing != ExistingOutput::Replace) {
        if (existing == ExistingOutput::Skip) {
          page.outcome = Page::Outcome::Skipped;
          outcome = "skipped: '" + page.output + "' exists (--skip-existing)";
        } else {
          page.outcome = Page::Outcome::Failed;
          page.code = kExitImageError;
          outcome = "failed (exit 4): '" + page.output +
                    "' exists; --overwrite replaces it, --skip-existing leaves it";
        }
      } else {
        RunArguments one = a;
        one.inputs.clear();
        one.input = page.input;
        one.output = page.output;
        PageMessages messages;
        page.code = RunPage(one, context, &sharing);
        lines = messages.Lines();
        if (page.code == kExitSuccess) {
          page.outcome = Page::Outcome::Written;
          outcome = "written to '" + page.output + "' (" +
                    Seconds(std::chrono::steady_clock::now() - pageStart) + ")";
        } else {
          page.outcome = Page::Outcome::Failed;
          outcome = "failed (exit " + std::to_string(page.code) + "): " + messages.LastError();
        }
      }
      if (page.outcome == Page::Outcome::Failed && a.stopOnError) stop = true;
      const bool show = page.outcome == Page::Outcome::Failed || !Quiet();
      if (show || !lines.empty())
        PrintLines(lines + (show ? "filter-host: [" + std::to_string(i + 1) + "/" +
                                       std::to_string(pages.size()) + "] " + page.input + ": " +
                                       outcome + "\n"
                                 : std::string()));
    }
  };
  std::vector<std::thread> workers;
  for (int32_t w = 1; w < jobs; ++w) workers.emplace_back(work);
  work();
  for (std::thread& t : workers) t.join();

  size_t written = 0, skipped = 0, failed = 0, notStarted = 0;
  int code = kExitSuccess;
  std::string failedNames;
  for (const Page& p : pages) {
    switch (p.outcome) {
      case Page::Outcome::Written:
        ++written;
        break;
      case Page::Outcome::Skipped:
        ++skipped;
        break;
      case Page::Outcome::Failed:
        ++failed;
        if (code == kExitSuccess) code = p.code;
        if (failed <= 5) failedNames += (failedNames.empty() ? "" : ", ") + p.input;
        break;
      case Page::Outcome::NotStarted:
        ++notStarted;
        break;
    }
  }
  if (failed > 5) failedNames += ", ...";
  std::string summary =
      std::to_string(written) + " of " + std::to_string(pages.size()) + " pages written";
  if (skipped) summary += ", " + std::to_string(skipped) + " skipped";
  if (failed) summary += ", " + std::to_string(failed) + " failed (" + failedNames + ")";
  if (notStarted)
    summary += ", " + std::to_string(notStarted) + " not started" +
               (InterruptRequested() ? " (interrupted)" : " (--stop-on-error)");
  summary += "; " + std::to_string(jobs) + (jobs == 1 ? " page" : " pages") + " at once, " +
             Seconds(std::chrono::steady_clock::now() - started);
  if (!Quiet() || failed) Say(MessageKind::Error, summary);
  if (InterruptRequested()) return kExitCancelled;
  return code;
}
