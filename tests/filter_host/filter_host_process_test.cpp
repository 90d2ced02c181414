// filter-host as a process among others: how it ends (signals, a closed
// pipe, a full device, a file size limit, no memory), which names it may
// write, and damaged or foreign plug-in modules. Every case runs the built
// program on files the test makes; each run must leave the old outputs as
// they were and no temporary file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "cli_files.h"
#include "file_util.h"
#include "fixture_png.h"
#include "spawn.h"
#include "text/utf.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#endif

namespace fs = std::filesystem;

namespace {

fs::path FromUtf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

std::vector<uint8_t> ReadAll(const fs::path& p) {
  std::vector<uint8_t> bytes;
  std::string error;
  ReadWholeFile(Utf8Of(p), bytes, size_t(1) << 30, error);
  return bytes;
}

const std::vector<uint8_t> kOldBytes = {'o', 'l', 'd'};

class FilterHostProcess : public testing::Test {
 protected:
  void SetUp() override {
    bin_ = ProgramFolder();
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(bin_) / "filter-host-process-tests" / info->name();
    // Write-protected files of an earlier run would stop the removal on
    // Windows.
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir_, ec))
      fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add, ec);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // A small RGB image: 48 x 32, some structure in each channel.
    WriteBytes(dir_ / "in.png", FixturePng(48, 32, 8, 2, 48 * 3));
  }

  std::string Path(const std::string& name) const { return Utf8Of(dir_ / FromUtf8(name)); }
  std::string Plugin() const { return Utf8Of(fs::path(bin_) / kPlugin); }
  std::string Program() const { return (fs::path(bin_) / kProgram).string(); }

  ProgramResult Run(const std::vector<std::string>& args) {
    return RunProgram(Program(), args, dir_.string());
  }

  // The files of the test's folder that are temporary outputs.
  std::vector<std::string> Temporaries() const {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      const std::string n = Utf8Of(e.path().filename());
      if (n.find(".tmp-") != std::string::npos) found.push_back(n);
    }
    return found;
  }

  std::string bin_;
  fs::path dir_;
};

// The temporary name beside an output keeps to the 255 bytes of a file
// name, cut at a character's start, and stays in the output's folder.
TEST(TemporaryName, keeps_to_255_bytes_and_whole_characters) {
  std::string lines;  // 84 three-byte characters
  for (int i = 0; i < 84; ++i) lines += "\xE7\xB7\x9A";
  // The names are cut to 237 bytes or less, which splits the two- and
  // three-byte characters there unless the cut moves back.
  const struct {
    std::string path;
    const char* separators;
    bool utf8;
  } cases[] = {
      {"dir/" + std::string(251, 'a') + ".png", "/", true},
      {"dir\\" + std::string(236, 'b') + "\xC3\xA9" + std::string(17, 'c'), "/\\:", true},
      {std::string(300, '\xE7') + ".png", "/", false},
      {"C:xy" + lines + ".tif", "/\\:", true},
  };
  for (const auto& c : cases) {
    const std::string temp = TemporaryNameBeside(c.path, c.separators, 4294967295u);
    const size_t sep = temp.find_last_of(c.separators);
    const std::string dir = sep == std::string::npos ? "" : temp.substr(0, sep + 1);
    const std::string name = temp.substr(dir.size());
    EXPECT_LE(name.size(), 255u) << temp;
    EXPECT_EQ(c.path.compare(0, dir.size(), dir), 0) << temp;
    EXPECT_EQ(name.substr(0, 1), ".") << temp;
    EXPECT_NE(name.find(".tmp-4294967295-"), std::string::npos) << temp;
    // Each character of the name is whole or gone.
    const std::string kept = name.substr(1, name.find(".tmp-4294967295-") - 1);
    if (c.utf8) {
      EXPECT_EQ(qztext::Utf8(qztext::Utf16(kept)), kept) << "a character was cut";
    }
  }
}

TEST(ReservedDeviceName, names_windows_takes_for_devices_in_any_folder_and_case) {
  const struct {
    const char* path;
    const char* device;
  } cases[] = {
      {"nul.png", "NUL"},
      {"NUL", "NUL"},
      {"out\\aux.tif", "AUX"},
      {"C:/x/Com1.PNG", "COM1"},
      {"con .png", "CON"},
      {"lpt9.a.b.png", "LPT9"},
      {"prn", "PRN"},
      {"C:nul.json", "NUL"},
      {"com\xC2\xB9.png", "COM\xC2\xB9"},
      {"com0.png", "COM0"},
      // Files after all.
      {"\\\\.\\NUL", ""},
      {"\\\\?\\C:\\x\\nul.png", ""},
      {"null.png", ""},
      {"com10.png", ""},
      {"com.png", ""},
      {"xnul.png", ""},
      {"nul-1.png", ""},
      {"nul/out.png", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ReservedDeviceName(c.path), c.device) << c.path;
}

// Names and places an output may or may not have, each refused before
// anything runs or written whole; nothing else is left in the folder.
TEST_F(FilterHostProcess, outputs_by_name_length_and_protection) {
  const std::string longest = std::string(251, 'a') + ".png";
  // 255 bytes of two-byte characters and ASCII, whose temporary name is cut
  // inside a character unless the cut moves back. Natively only: on Windows
  // the limit counts UTF-16 units, and Wine in a locale that is not
  // installed stores such names in other bytes; there the longest name is
  // written again, replacing the file.
  std::string longestWide = std::string(251, 'a') + ".png";
#if !defined(_WIN32)
  longestWide.clear();
  for (int i = 0; i < 125; ++i) longestWide += "\xC3\xA9";
  longestWide += "a.png";
#endif
  const struct {
    std::string output;
    std::vector<std::string> options;
    bool protect;  // the output exists, write-protected
    int exit;
    const char* says;
  } cases[] = {
      {longest, {}, false, 0, ""},
      {longestWide, {}, false, 0, ""},
      {std::string(252, 'a') + ".png", {}, false, 4, ""},
      {"protected.png", {}, true, 4, "--force"},
      {"forced.png", {"--force"}, true, 0, ""},
      {"new.png", {"--save-preset", Path("protected.json")}, false, 4, "--force"},
  };
  // The preset's target, write-protected.
  WriteBytes(dir_ / "protected.json", kOldBytes);
  fs::permissions(dir_ / "protected.json",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output.substr(0, 40));
    const fs::path out = dir_ / FromUtf8(c.output);
    if (c.protect) {
      WriteBytes(out, kOldBytes);
      fs::permissions(out, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    std::vector<std::string> args = {"run", Plugin(), Path("in.png"), Utf8Of(out)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProgramResult r = Run(args);
    EXPECT_EQ(r.exitCode, c.exit) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    if (c.exit == 0) {
      EXPECT_GT(ReadAll(out).size(), 100u);
    } else if (c.protect) {
      EXPECT_EQ(ReadAll(out), kOldBytes);
    } else {
      std::error_code ec;
      EXPECT_FALSE(fs::exists(out, ec));
    }
    // Replaced with --force, the output stays write-protected.
    if (c.protect && c.exit == 0) {
      EXPECT_EQ(fs::status(out).permissions() & fs::perms::owner_write, fs::perms::none);
    }
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
  }
  EXPECT_EQ(ReadAll(dir_ / "protected.json"), kOldBytes);
}

#if defined(_WIN32)
// Windows opens "nul.png" or "com1.tif" in any folder as a device: the
// output would vanish or reach a serial port. Such names are refused before
// anything opens them; nothing reaches a device.
TEST_F(FilterHostProcess, reserved_device_names_are_refused_as_outputs) {
  fs::create_directories(dir_ / "sub");
  for (const char* name :
       {"nul.png", "NUL", "aux.tif", "com1.png", "Con .png", "lpt1.x.png", "sub\\prn.png"}) {
    SCOPED_TRACE(name);
    const ProgramResult r = Run({"run", Plugin(), Path("in.png"), Path(name)});
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_NE(r.err.find("Windows device"), std::string::npos) << r.err;
  }
  const ProgramResult r =
      Run({"run", Plugin(), Path("in.png"), Path("out.png"), "--save-preset", Path("aux.json")});
  EXPECT_EQ(r.exitCode, 4) << r.err;
  EXPECT_NE(r.err.find("Windows device AUX"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "out.png"));
}

// `info` maps the DLL as data: none of its code runs, not even DllMain
// (the test module's DllMain would leave a marker file).
TEST_F(FilterHostProcess, info_runs_none_of_the_modules_code) {
  const std::string marker = Path("marker");
  SetEnvironment("QZ_TEST_MARKER_FILE", marker);
  const ProgramResult r = Run({"info", Utf8Of(fs::path(bin_) / "qz_marker_module.dll")});
  UnsetEnvironment("QZ_TEST_MARKER_FILE");
  EXPECT_EQ(r.exitCode, 5) << r.err;  // it has no property list
  EXPECT_NE(r.err.find("property list"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(FromUtf8(marker))) << "DllMain ran";
}
#endif

#if !defined(_WIN32)

struct Ended {
  int exitCode = -1;  // when it exited
  int signal = 0;     // when a signal ended it
  std::string out, err;
};

std::string Slurp(const fs::path& p) {
  const std::vector<uint8_t> b = ReadAll(p);
  return std::string(b.begin(), b.end());
}

// Runs the program with the signals a caller may have ignored back at
// their defaults; `inChild` prepares the child (limits, standard output)
// just before it starts, `whileRunning` gets its process id.
Ended RunWith(const std::string& program, const std::vector<std::string>& args, const fs::path& dir,
              const std::function<void()>& inChild,
              const std::function<void(pid_t)>& whileRunning = {}) {
  std::vector<std::string> copies = {program};
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string outPath = (dir / "stdout.txt").string(),
                    errPath = (dir / "stderr.txt").string();
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    for (int sig : {SIGPIPE, SIGTERM, SIGHUP, SIGXFSZ, SIGINT}) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (inChild) inChild();
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  Ended e;
  if (pid < 0) return e;
  if (whileRunning) whileRunning(pid);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (WIFSIGNALED(status))
    e.signal = WTERMSIG(status);
  else
    e.exitCode = WEXITSTATUS(status);
  e.out = Slurp(outPath);
  e.err = Slurp(errPath);
  fs::remove(outPath);
  fs::remove(errPath);
  return e;
}

// Whether the child `pid` has ended (a zombie not yet waited for).
bool HasEnded(pid_t pid) {
  const std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  return paren == std::string::npos || stat.compare(paren, 3, ") Z") == 0;
}

// SIGTERM, SIGHUP or a second Ctrl-C while the image is staged (the run
// waits for a reader of its --save-preset FIFO, which is written before
// anything is renamed): the temporary file goes, the old output stays, and
// the signal still ends the program.
TEST_F(FilterHostProcess, a_terminating_signal_leaves_no_temporary_file) {
  ASSERT_EQ(mkfifo(Path("preset.fifo").c_str(), 0600), 0);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    WriteBytes(dir_ / "out.png", kOldBytes);
    bool staged = false;
    const Ended e = RunWith(
        Program(),
        {"run", Plugin(), Path("in.png"), Path("out.png"), "--save-preset", Path("preset.fifo")},
        dir_, {}, [&](pid_t pid) {
          for (int i = 0; i < 6000 && !staged; ++i) {
            staged = !Temporaries().empty();
            if (!staged) std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          kill(pid, sig);
          // The first Ctrl-C only asks the run to stop; the second, once the
          // first was taken (signals of one kind do not queue), ends it.
          for (int i = 0; sig == SIGINT && i < 400 && !HasEnded(pid); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            kill(pid, sig);
          }
        });
    EXPECT_TRUE(staged) << "the image was not staged while the preset waited";
    EXPECT_EQ(e.signal, sig) << "exit " << e.exitCode << ": " << e.err;
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
    EXPECT_EQ(ReadAll(dir_ / "out.png"), kOldBytes);
  }
}

// Past `ulimit -f` the write fails with the system's reason (no SIGXFSZ
// death), and the run cleans up like any failed write.
TEST_F(FilterHostProcess, a_file_size_limit_is_a_failed_write_with_its_reason) {
  WriteBytes(dir_ / "out.png", kOldBytes);
  const Ended e =
      RunWith(Program(), {"run", Plugin(), Path("in.png"), Path("out.png"), "--compression", "0"},
              dir_, [] {
                const rlimit limit{1024, 1024};
                setrlimit(RLIMIT_FSIZE, &limit);
              });
  EXPECT_EQ(e.signal, 0);
  EXPECT_EQ(e.exitCode, 4) << e.err;
  EXPECT_NE(e.err.find("cannot write '" + Path("out.png") + "': File too large"), std::string::npos)
      << e.err;
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
  EXPECT_EQ(ReadAll(dir_ / "out.png"), kOldBytes);
}

// A preset that cannot be written (a full device) fails the run before
// the image replaces anything: the old file, or nothing on standard output.
TEST_F(FilterHostProcess, the_preset_is_written_before_any_output_is_replaced) {
  WriteBytes(dir_ / "out.png", kOldBytes);
  for (const std::string& output : {Path("out.png"), std::string("-")}) {
    SCOPED_TRACE(output);
    const Ended e = RunWith(
        Program(),
        {"run", Plugin(), Path("in.png"), output, "--format", "png", "--save-preset", "/dev/full"},
        dir_, {});
    EXPECT_EQ(e.exitCode, 4) << e.err;
    EXPECT_NE(e.err.find("cannot write preset '/dev/full': No space left on device"),
              std::string::npos)
        << e.err;
    EXPECT_EQ(e.out, "");
    EXPECT_EQ(ReadAll(dir_ / "out.png"), kOldBytes);
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
  }
}

// Standard output into a pipe whose reader has gone: exit 4 with the
// reason, for every command that writes there.
TEST_F(FilterHostProcess, a_closed_pipe_is_exit_4_not_sigpipe) {
  const std::vector<std::vector<std::string>> commands = {
      {"info", Plugin()},
      {"--help"},
      {"run", Plugin(), Path("in.png"), "-", "--format", "png"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);  // no reader
    const Ended e = RunWith(Program(), args, dir_, [&] { dup2(fds[1], 1); });
    close(fds[1]);
    EXPECT_EQ(e.signal, 0) << strsignal(e.signal);
    EXPECT_EQ(e.exitCode, 4) << e.err;
    EXPECT_NE(e.err.find("Broken pipe"), std::string::npos) << e.err;
  }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A PNG of `side` x `side` RGBA of one colour, deflated row by row (small on
// disk, large in memory).
std::vector<uint8_t> UniformPng(uint32_t side) {
  using namespace fixture_png;
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  Be32(ihdr, side);
  Be32(ihdr, side);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  Chunk(png, "IHDR", ihdr);
  std::vector<uint8_t> row(size_t(side) * 4 + 1, 0x80), z(1 << 20);
  row[0] = 0;
  std::vector<uint8_t> idat;
  z_stream s{};
  deflateInit(&s, 9);
  for (uint32_t y = 0; y < side; ++y) {
    s.next_in = row.data();
    s.avail_in = uInt(row.size());
    const int flush = y + 1 == side ? Z_FINISH : Z_NO_FLUSH;
    do {
      s.next_out = z.data();
      s.avail_out = uInt(z.size());
      deflate(&s, flush);
      idat.insert(idat.end(), z.data(), s.next_out);
    } while (s.avail_out == 0);
  }
  deflateEnd(&s);
  Chunk(png, "IDAT", idat);
  Chunk(png, "IEND", {});
  return png;
}

// Out of memory (under `ulimit -v`), the message names the step and the
// file, and nothing is left behind.
TEST_F(FilterHostProcess, out_of_memory_names_the_step_and_the_file) {
  WriteBytes(dir_ / "big.png", UniformPng(6000));  // 144 MB of pixels
  const Ended e = RunWith(Program(), {"run", Plugin(), Path("big.png"), Path("out.png")}, dir_, [] {
    const rlimit limit{200u << 20, 200u << 20};
    setrlimit(RLIMIT_AS, &limit);
  });
  EXPECT_EQ(e.signal, 0);
  EXPECT_EQ(e.exitCode, 1) << e.err;
  const bool named = e.err.find("out of memory while reading image '" + Path("big.png") + "'") !=
                         std::string::npos ||
                     e.err.find("out of memory while filtering image '" + Path("big.png") + "'") !=
                         std::string::npos;
  EXPECT_TRUE(named) << e.err;
  EXPECT_FALSE(fs::exists(dir_ / "out.png"));
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}
#endif

// The byte ranges of the module that the system loader reads to map and
// link it: its first loaded segment (headers, symbol, string, version and
// relocation tables) and the dynamic section.
std::vector<std::pair<size_t, size_t>> LoaderRanges(const std::vector<uint8_t>& elf) {
  const auto le = [&](size_t at, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | elf[at + size_t(i)];
    return size_t(v);
  };
  const bool wide = elf[4] == 2;
  const size_t phoff = wide ? le(32, 8) : le(28, 4);
  const size_t phsize = le(wide ? 54 : 42, 2), phnum = le(wide ? 56 : 44, 2);
  std::vector<std::pair<size_t, size_t>> ranges;
  bool first = true;
  for (size_t i = 0; i < phnum; ++i) {
    const size_t p = phoff + i * phsize;
    const size_t type = le(p, 4);
    const size_t offset = wide ? le(p + 8, 8) : le(p + 4, 4);
    const size_t filesz = wide ? le(p + 32, 8) : le(p + 16, 4);
    if ((type == 1 && first) || type == 2) ranges.emplace_back(offset, offset + filesz);
    if (type == 1) first = false;
  }
  return ranges;
}

// One bit flipped anywhere the loader reads, 300 times: `info` reads the
// declarations or refuses the module with exit 5, never dies by a signal
// (a damaged module crashes the system loader in a child process only).
TEST_F(FilterHostProcess, a_module_flipped_where_the_loader_reads_is_refused_never_a_crash) {
  const std::vector<uint8_t> module = ReadAll(fs::path(bin_) / kPlugin);
  const std::vector<std::pair<size_t, size_t>> ranges = LoaderRanges(module);
  size_t total = 0;
  for (const auto& [from, to] : ranges) total += to - from;
  ASSERT_GT(total, 1000u);
  // One copy, each flip written into it and taken back (the module is
  // megabytes, the flips single bytes).
  WriteBytes(dir_ / "flipped.so", module);
  const auto poke = [&](size_t at, uint8_t byte) {
    std::FILE* f = OpenFile(Path("flipped.so"), "r+b");
    ASSERT_TRUE(f);
    std::fseek(f, long(at), SEEK_SET);
    std::fputc(byte, f);
    std::fclose(f);
  };
  std::mt19937 random(23);
  int refused = 0;
  for (int i = 0; i < 300; ++i) {
    size_t k = std::uniform_int_distribution<size_t>(0, total - 1)(random);
    size_t at = 0;
    for (const auto& [from, to] : ranges) {
      if (k < to - from) {
        at = from + k;
        break;
      }
      k -= to - from;
    }
    poke(at, uint8_t(module[at] ^ (1u << std::uniform_int_distribution<int>(0, 7)(random))));
    // Spawned, not forked: a fork of a sanitized test costs a tenth of a
    // second. A signal shows as 128 + its number.
    const ProgramResult e = Run({"info", Path("flipped.so")});
    poke(at, module[at]);
    ASSERT_TRUE(e.exitCode == 0 || e.exitCode == 5)
        << "byte " << at << ": " << e.exitCode << " " << e.err;
    refused += e.exitCode == 5;
  }
  EXPECT_GT(refused, 0);
}

// A module whose dynamic section points its symbol table, or its table of
// finalisers (which the loader calls when the host exits), far outside any
// mapping: both commands report it as a module that cannot be loaded, and
// nothing is written.
TEST_F(FilterHostProcess, a_module_that_crashes_the_loader_is_exit_5) {
  const std::vector<uint8_t> module = ReadAll(fs::path(bin_) / kPlugin);
  ASSERT_EQ(module[4], 2) << "a 64-bit module";
  const auto [from, to] = LoaderRanges(module).back();          // the dynamic section
  for (const uint64_t bentTag : {uint64_t(6), uint64_t(26)}) {  // DT_SYMTAB, DT_FINI_ARRAY
    SCOPED_TRACE(bentTag);
    std::vector<uint8_t> bent = module;
    bool found = false;
    for (size_t at = from; at + 16 <= to; at += 16) {
      uint64_t tag = 0;
      std::memcpy(&tag, &bent[at], 8);
      if (tag != bentTag) continue;
      const uint64_t far = uint64_t(1) << 46;
      std::memcpy(&bent[at + 8], &far, 8);
      found = true;
    }
    ASSERT_TRUE(found);
    WriteBytes(dir_ / "bent.so", bent);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info", Path("bent.so")},
          std::vector<std::string>{"run", Path("bent.so"), Path("in.png"), Path("out.png")}}) {
      const Ended e = RunWith(Program(), args, dir_, {});
      EXPECT_EQ(e.signal, 0) << args[0] << ": " << strsignal(e.signal);
      EXPECT_EQ(e.exitCode, 5) << args[0] << ": " << e.err;
      EXPECT_NE(e.err.find("the system loader failed on it"), std::string::npos) << e.err;
    }
    EXPECT_FALSE(fs::exists(dir_ / "out.png"));
  }
}

// An ELF module of this word size for another machine is named as such.
TEST_F(FilterHostProcess, a_module_for_another_machine_says_so) {
  std::vector<uint8_t> module = ReadAll(fs::path(bin_) / kPlugin);
  module[18] = 183;  // e_machine: 64-bit ARM
  module[19] = 0;
  WriteBytes(dir_ / "arm.so", module);
  const ProgramResult r = Run({"info", Path("arm.so")});
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_NE(r.err.find("built for another machine (64-bit ARM)"), std::string::npos) << r.err;
}

#endif  // !_WIN32

}  // namespace
