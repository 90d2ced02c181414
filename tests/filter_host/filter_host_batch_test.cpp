// filter-host's batches (--out-dir), the plug-in found without a path, and
// what a run says about the page's resolution and the lines it can show:
// the built program and plug-in, real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

#include "cli_files.h"
#include "file_util.h"
#include "image_file.h"
#include "spawn.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

Image Page(int32_t w, int32_t h, int32_t channels, std::optional<double> dpi = 300) {
  Image img;
  img.width = w;
  img.height = h;
  img.channels = channels;
  img.resolution = dpi;
  img.pixels.resize(size_t(w) * h * channels);
  for (size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = uint8_t((i * 7 + i / 97) & 0xFF);
  return img;
}

Image White(int32_t w, int32_t h, double dpi) {
  Image img = Page(w, h, 1, dpi);
  std::fill(img.pixels.begin(), img.pixels.end(), uint8_t(255));
  return img;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class Batch : public testing::Test {
 protected:
  void SetUp() override {
    bin_ = ProgramFolder();
    dir_ = FreshTestFolder(fs::path(bin_) / "filter-host-batch-tests");
    fs::create_directories(dir_ / "out");
  }

  std::string Path(const std::string& name) const { return Utf8Of(dir_ / name); }
  std::string Plugin() const { return Utf8Of(fs::path(bin_) / kPlugin); }
  ProgramResult Run(const std::vector<std::string>& args) {
    return RunProgram((fs::path(bin_) / kProgram).string(), args, dir_.string());
  }
  // run PLUGIN INPUT... --out-dir out OPTIONS...
  ProgramResult RunBatch(const std::vector<std::string>& inputs,
                         const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {"run", Plugin()};
    for (const std::string& in : inputs) args.push_back(Path(in));
    args.insert(args.end(), {"--out-dir", Path("out")});
    args.insert(args.end(), options.begin(), options.end());
    return Run(args);
  }
  void Write(const std::string& name, const Image& img) { WriteBytes(dir_ / name, EncodePng(img)); }
  std::string Bytes(const std::string& name) {
    std::vector<uint8_t> b;
    std::string error;
    if (!ReadWholeFile(Path(name), b, size_t(1) << 28, error)) return "(missing: " + error + ")";
    return std::string(b.begin(), b.end());
  }
  std::vector<std::string> Files(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ / folder))
      names.push_back(Utf8Of(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string bin_;
  fs::path dir_;
};

// Each page of a batch is the file a run of its own writes, whatever the
// number of pages at once; one line per page and a summary.
TEST_F(Batch, every_page_is_written_as_a_run_of_its_own_writes_it) {
  Write("grey.png", Page(300, 200, 1));
  Write("rgb.png", Page(260, 190, 3));
  Write("rgba.png", Page(210, 170, 4));
  const std::vector<std::string> inputs = {"grey.png", "rgb.png", "rgba.png"};
  const std::vector<std::string> tone = {"--lpi", "60", "--rate", "30", "--angle", "30"};
  for (const std::string& in : inputs) {
    std::vector<std::string> args = {"run", Plugin(), Path(in), Path("single-" + in)};
    args.insert(args.end(), tone.begin(), tone.end());
    ASSERT_EQ(Run(args).exitCode, 0) << in;
  }
  for (const char* jobs : {"1", "3"}) {
    fs::remove_all(dir_ / "out");
    fs::create_directory(dir_ / "out");
    std::vector<std::string> options = {"--jobs", jobs, "--suffix", "-toned"};
    options.insert(options.end(), tone.begin(), tone.end());
    const ProgramResult r = RunBatch(inputs, options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const std::string& in : inputs) {
      const std::string stem = in.substr(0, in.size() - 4);
      EXPECT_EQ(Bytes("out/" + stem + "-toned.png"), Bytes("single-" + in))
          << in << ", -j " << jobs;
      EXPECT_EQ(Count(r.err, in + ": written to "), 1u) << r.err;
    }
    EXPECT_NE(r.err.find("3 of 3 pages written; " + std::string(jobs)), std::string::npos) << r.err;
    EXPECT_EQ(Files("out"),
              (std::vector<std::string>{"grey-toned.png", "rgb-toned.png", "rgba-toned.png"}));
  }
}

#if defined(__linux__)
// One process, one load of the plug-in, however many pages: the dynamic
// loader's own account of what it maps.
TEST_F(Batch, the_plugin_is_loaded_once_for_all_pages) {
  for (const char* name : {"a.png", "b.png", "c.png", "d.png"}) Write(name, Page(40, 30, 3));
  SetEnvironment("LD_DEBUG", "files");
  const ProgramResult r = RunBatch({"a.png", "b.png", "c.png", "d.png"}, {"--jobs", "2"});
  UnsetEnvironment("LD_DEBUG");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The loader's lines start with the process's number. The module is
  // tried once in a child process before the batch loads it itself.
  std::map<std::string, size_t> initsByProcess;
  std::istringstream lines(r.err);
  for (std::string line; std::getline(lines, line);)
    if (line.find("calling init: " + Plugin()) != std::string::npos)
      ++initsByProcess[line.substr(0, line.find(':'))];
  EXPECT_EQ(initsByProcess.size(), 2u) << r.err;
  for (const auto& [process, inits] : initsByProcess) EXPECT_EQ(inits, 1u) << process;
  EXPECT_EQ(Files("out").size(), 4u);
}
#endif

// A page that fails is told on its line and the others are written; the
// exit status is the failed page's. --stop-on-error starts no page after it.
TEST_F(Batch, a_failed_page_does_not_stop_the_others_unless_asked) {
  Write("a.png", Page(64, 48, 3));
  WriteBytes(dir_ / "b.png", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
  Write("c.png", Page(64, 48, 1));
  const ProgramResult r = RunBatch({"a.png", "b.png", "c.png"}, {"--jobs", "2"});
  EXPECT_EQ(r.exitCode, 4) << r.err;
  EXPECT_EQ(Files("out"), (std::vector<std::string>{"a.png", "c.png"}));
  EXPECT_NE(r.err.find("b.png: failed (exit 4): cannot read image"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("2 of 3 pages written, 1 failed ("), std::string::npos) << r.err;

  fs::remove_all(dir_ / "out");
  fs::create_directory(dir_ / "out");
  const ProgramResult stopped =
      RunBatch({"b.png", "a.png", "c.png"}, {"--jobs", "1", "--stop-on-error"});
  EXPECT_EQ(stopped.exitCode, 4) << stopped.err;
  EXPECT_EQ(Files("out"), std::vector<std::string>{});
  EXPECT_NE(stopped.err.find("0 of 3 pages written, 1 failed"), std::string::npos) << stopped.err;
  EXPECT_NE(stopped.err.find("2 not started (--stop-on-error)"), std::string::npos) << stopped.err;
}

// An output that exists is refused (the page fails), skipped or replaced,
// only as asked.
TEST_F(Batch, an_existing_output_is_skipped_or_replaced_only_as_asked) {
  Write("p.png", Page(40, 30, 3));
  Write("q.png", Page(40, 30, 1));
  WriteBytes(dir_ / "out" / "p.png", {'o', 'l', 'd'});
  const struct {
    std::vector<std::string> options;
    int code;
    const char* says;
    bool replaced;
  } cases[] = {
      {{}, 4, "p.png: failed (exit 4): '", false},
      {{"--skip-existing"}, 0, "p.png: skipped: '", false},
      {{"--overwrite"}, 0, "p.png: written to '", true},
  };
  for (const auto& c : cases) {
    fs::remove(dir_ / "out" / "q.png");
    const ProgramResult r = RunBatch({"p.png", "q.png"}, c.options);
    EXPECT_EQ(r.exitCode, c.code) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(Bytes("out/p.png") == "old", !c.replaced) << r.err;
    EXPECT_NE(Bytes("out/q.png").substr(1, 3), "iss") << "the other page is written: " << r.err;
    if (!c.replaced) WriteBytes(dir_ / "out" / "p.png", {'o', 'l', 'd'});
  }
  EXPECT_EQ(RunBatch({"p.png"}, {"--overwrite", "--skip-existing"}).exitCode, 2);
}

// What cannot work is refused before any page runs.
TEST_F(Batch, a_batch_that_cannot_work_is_refused_before_any_page_runs) {
  Write("p.png", Page(40, 30, 3));
  fs::create_directories(dir_ / "other");
  Write("other/p.png", Page(40, 30, 1));
  const struct {
    std::vector<std::string> args;
    int code;
    const char* says;
  } cases[] = {
    {{"run", Plugin(), Path("p.png"), Path("other/p.png"), "--out-dir", Path("out")},
     2,
     "would both be written to"},
#if defined(_WIN32)
    // One file to Windows, whatever the case.
    {{"run", Plugin(), Path("p.png"), Path("other/P.PNG"), "--out-dir", Path("out")},
     2,
     "would both be written to"},
#endif
    {{"run", Plugin(), Path("p.png"), "--out-dir", Path("missing")}, 4, "no such folder"},
    {{"run", Plugin(), Path("p.png"), "--out-dir", Path("p.png")}, 4, "not a folder"},
    {{"run", Plugin(), "-", "--out-dir", Path("out")}, 2, "not standard input"},
    {{"run", Plugin(), Path("p.png"), "--out-dir", Path("out"), "--save-preset", Path("s.json")},
     2,
     "--save-preset"},
    {{"run", Plugin(), Path("p.png"), "--out-dir", Path("out"), "--jobs", "0"}, 2, "--jobs"},
    {{"run", Plugin(), Path("p.png"), "--out-dir", Path("out"), "--suffix", "a/b"}, 2, "separator"},
    // The output of one page is the input of another.
    {{"run", Plugin(), Path("p.png"), Path("out/p-x.png"), "--out-dir", Path("out"), "--suffix",
      "-x", "--overwrite"},
     2,
     "of another page"},
  };
  for (const auto& c : cases) {
    const ProgramResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, c.code) << testing::PrintToString(c.args) << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.says << " not in " << r.err;
    EXPECT_EQ(Files("out"), std::vector<std::string>{}) << testing::PrintToString(c.args);
  }
}

// Ctrl-C stops the batch: pages not started stay so, the page running is
// cancelled, nothing half-written remains.
TEST_F(Batch, ctrl_c_stops_the_batch_and_leaves_nothing_half_written) {
  for (const char* name : {"a.png", "b.png", "c.png"}) Write(name, Page(120, 90, 3));
  SetEnvironment("FILTER_HOST_TEST_INTERRUPT_AT", "5");
  const ProgramResult r = RunBatch({"a.png", "b.png", "c.png"}, {"--jobs", "1"});
  UnsetEnvironment("FILTER_HOST_TEST_INTERRUPT_AT");
#if defined(_WIN32)
  EXPECT_EQ(r.exitCode, 3) << r.err;
#else
  EXPECT_EQ(r.exitCode, 128 + 2) << "ends by SIGINT\n" << r.err;
#endif
  EXPECT_EQ(Files("out"), std::vector<std::string>{}) << r.err;
  EXPECT_NE(r.err.find("a.png: failed (exit 3): cancelled"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("2 not started (interrupted)"), std::string::npos) << r.err;
}

// Without PLUGIN: QZLINES_PLUGIN, else the module beside the program;
// --verbose names the one used.
TEST_F(Batch, the_plugin_is_found_without_a_path) {
  Write("p.png", Page(40, 30, 3));
  const ProgramResult named = Run({"run", Plugin(), Path("p.png"), Path("named.png")});
  ASSERT_EQ(named.exitCode, 0) << named.err;

  const ProgramResult beside = Run({"run", Path("p.png"), Path("beside.png"), "--verbose"});
  EXPECT_EQ(beside.exitCode, 0) << beside.err;
  EXPECT_NE(beside.err.find("plug-in: " + Plugin() + " (beside the program)"), std::string::npos)
      << beside.err;
  EXPECT_EQ(Bytes("beside.png"), Bytes("named.png"));

  // A copy elsewhere, named by the environment.
  fs::copy_file(fs::path(bin_) / kPlugin, dir_ / kPlugin);
  SetEnvironment("QZLINES_PLUGIN", Path(kPlugin));
  const ProgramResult env = Run({"run", Path("p.png"), Path("env.png"), "--verbose"});
  const ProgramResult batch = Run({"run", Path("p.png"), "--out-dir", Path("out")});
  SetEnvironment("QZLINES_PLUGIN", Path("missing.8bf"));
  const ProgramResult missing = Run({"run", Path("p.png"), Path("none.png")});
  const ProgramResult info = Run({"info"});
  UnsetEnvironment("QZLINES_PLUGIN");
  EXPECT_EQ(env.exitCode, 0) << env.err;
  EXPECT_NE(env.err.find("plug-in: " + Path(kPlugin) + " (QZLINES_PLUGIN)"), std::string::npos)
      << env.err;
  EXPECT_EQ(Bytes("env.png"), Bytes("named.png"));
  EXPECT_EQ(batch.exitCode, 0) << batch.err;
  EXPECT_EQ(Bytes("out/p.png"), Bytes("named.png"));
  EXPECT_EQ(missing.exitCode, 5) << missing.err;
  EXPECT_NE(missing.err.find("missing.8bf"), std::string::npos) << missing.err;
  EXPECT_EQ(info.exitCode, 5) << info.err;

  // A forgotten OUTPUT is not taken for a run without PLUGIN.
  const ProgramResult forgotten = Run({"run", Plugin(), Path("p.png")});
  EXPECT_EQ(forgotten.exitCode, 2);
  EXPECT_NE(forgotten.err.find("no OUTPUT given"), std::string::npos) << forgotten.err;
}

// A page without a resolution is filtered at 72 dpi with a warning that
// says so, or refused with --require-dpi; --quiet keeps errors only.
TEST_F(Batch, an_assumed_resolution_is_told_or_refused) {
  Write("bare.png", Page(60, 40, 1, std::nullopt));
  const ProgramResult warned =
      Run({"run", Plugin(), Path("bare.png"), Path("w.png"), "--lpi", "20"});
  EXPECT_EQ(warned.exitCode, 0) << warned.err;
  EXPECT_NE(warned.err.find("gives no resolution; filtered at 72 pixels per inch"),
            std::string::npos)
      << warned.err;
  EXPECT_NE(warned.err.find("--dpi"), std::string::npos) << warned.err;
  const ProgramResult quiet =
      Run({"run", Plugin(), Path("bare.png"), Path("q.png"), "--lpi", "20", "--quiet"});
  EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(Bytes("q.png"), Bytes("w.png"));
  const ProgramResult given =
      Run({"run", Plugin(), Path("bare.png"), Path("g.png"), "--dpi", "72", "--lpi", "20"});
  EXPECT_EQ(given.err, "");
  const ProgramResult refused =
      Run({"run", Plugin(), Path("bare.png"), Path("r.png"), "--require-dpi"});
  EXPECT_EQ(refused.exitCode, 4) << refused.err;
  EXPECT_NE(refused.err.find("--require-dpi"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(dir_ / "r.png"));
  EXPECT_EQ(Run({"run", Plugin(), Path("bare.png"), Path("x.png"), "-q", "--verbose"}).exitCode, 2);
}

// The ink --verbose reports is the ink on the page, within 1 per cent,
// down to two pixels a period; below, it says that an even tone is drawn,
// and a warning gives a ruling and a resolution that show lines.
TEST_F(Batch, the_verbose_readout_tells_the_ink_really_drawn) {
  Write("white.png", White(600, 64, 300));
  const struct {
    const char* dpi;
    const char* lpi;
    const char* rate;
    const char* angle;
    bool lines;  // two pixels a period or more
  } cases[] = {
      {"300", "50", "20", "0", true},   {"300", "55", "20", "0", true},
      {"100", "50", "20", "0", true},   {"300", "100", "5", "0", true},
      {"300", "60", "75", "45", true},  {"200", "90", "35", "-30", true},
      {"100", "100", "20", "0", false}, {"25", "100", "20", "0", false},
      {"72", "50", "20", "15", false},
  };
  for (const auto& c : cases) {
    const ProgramResult r =
        Run({"run", Plugin(), Path("white.png"), Path("o.png"), "--dpi", c.dpi, "--lpi", c.lpi,
             "--rate", c.rate, "--angle", c.angle, "--verbose"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Image out;
    std::string error;
    ASSERT_TRUE(ReadPngFile(Path("o.png"), out, error)) << error;
    double ink = 0;
    for (uint8_t v : out.pixels) ink += 255 - v;
    ink = 100.0 * ink / (255.0 * double(out.pixels.size()));
    const std::string said = c.lines ? "px drawn (" : "an even tone of ";
    const size_t at = r.err.find(said);
    ASSERT_NE(at, std::string::npos) << c.dpi << " dpi, " << c.lpi << " lpi: " << r.err;
    const double reported = std::atof(r.err.c_str() + at + said.size());
    EXPECT_NEAR(reported, ink, 1.0) << c.dpi << " dpi, " << c.lpi << " lpi: " << r.err;
    EXPECT_EQ(r.err.find("cannot show as lines") != std::string::npos, !c.lines) << r.err;
  }
  const ProgramResult fine =
      Run({"run", Plugin(), Path("white.png"), Path("o.png"), "--dpi", "90", "--lpi", "60"});
  EXPECT_NE(fine.err.find("give at most 45.0 lines per inch (--lpi) at this resolution, or a "
                          "resolution of at least 120 dpi (--dpi)"),
            std::string::npos)
      << fine.err;
}

#if !defined(_WIN32)
// As compressors do: no image onto a terminal unless forced.
TEST_F(Batch, an_image_is_not_written_to_a_terminal_unless_forced) {
  Write("p.png", Page(30, 20, 1));
  const std::string program = Utf8Of(fs::path(bin_) / kProgram);
  for (const bool force : {false, true}) {
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Only standard output on the terminal.
      const int err = open(Path("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      execl(program.c_str(), program.c_str(), "run", Plugin().c_str(), Path("p.png").c_str(), "-",
            "--format", "png", force ? "--force" : "--quiet", static_cast<char*>(nullptr));
      _exit(127);
    }
    std::string terminal;
    char buf[4096];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) terminal.append(buf, size_t(n));
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), force ? 0 : 2) << Bytes("stderr.txt");
    EXPECT_EQ(terminal.find("PNG") != std::string::npos, force) << Bytes("stderr.txt");
    if (!force) {
      EXPECT_NE(Bytes("stderr.txt").find("--force"), std::string::npos);
    }
  }
}
#endif

}  // namespace
