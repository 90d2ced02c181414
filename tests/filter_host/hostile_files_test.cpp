// filter-host against hostile and damaged files, through its command line:
// the table of crafted files (crafted_files.h) as the image and as the
// mask, masks refused from their header, metadata at the formats' limits,
// and standard input that is no image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_files.h"
#include "crafted_files.h"
#include "file_util.h"
#include "fixture_png.h"
#include "image_file.h"
#include "spawn.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#endif

namespace fs = std::filesystem;
using crafted::Bytes;

namespace {

bool Says(const std::string& err, const std::string& what) {
  return err.find(what) != std::string::npos;
}

class HostileFiles : public testing::Test {
 protected:
  void SetUp() override {
    bin_ = ProgramFolder();
    dir_ = FreshTestFolder(fs::path(bin_) / "filter-host-tests");
    // The image the masks go with: 16 x 8 grey.
    WriteBytes(dir_ / "in.png", FixturePng(16, 8, 8, 0, 16));
  }

  std::string Path(const std::string& name) const { return Utf8Of(dir_ / name); }
  std::string Program() const { return (fs::path(bin_) / kProgram).string(); }
  std::string Plugin() const { return Utf8Of(fs::path(bin_) / kPlugin); }

  ProgramResult Run(const std::string& in, const std::string& out,
                    std::vector<std::string> options = {}) {
    std::vector<std::string> args = {"run", Plugin(), Path(in), Path(out)};
    args.insert(args.end(), options.begin(), options.end());
    return RunProgram(Program(), args, dir_.string());
  }

  Image Read(const std::string& name) {
    Image img;
    std::string error;
    EXPECT_TRUE(ReadImageFile(Path(name), img, error)) << name << ": " << error;
    return img;
  }

  std::string bin_;
  fs::path dir_;
};

TEST_F(HostileFiles, each_crafted_file_is_refused_with_its_fault_and_nothing_is_written) {
  for (const crafted::HostileFile& f : crafted::HostileFiles()) {
    WriteBytes(dir_ / f.name, f.bytes);
    const ProgramResult r = Run(f.name, "out.png");
    EXPECT_EQ(r.exitCode, 4) << f.name << "\n" << r.err;
    EXPECT_TRUE(Says(r.err, f.name)) << r.err;
    for (const std::string& say : f.says) EXPECT_TRUE(Says(r.err, say)) << f.name << ": " << r.err;
    if (!f.saysOneOf.empty()) {
      EXPECT_TRUE(std::any_of(f.saysOneOf.begin(), f.saysOneOf.end(),
                              [&](const std::string& s) { return Says(r.err, s); }))
          << f.name << ": " << r.err;
    }
    EXPECT_FALSE(fs::exists(dir_ / "out.png")) << f.name;

    // As a mask of a small image: refused too (from its header when its size
    // or layout is wrong, else for its damage).
    const ProgramResult m = Run("in.png", "out.png", {"--mask", Path(f.name)});
    EXPECT_EQ(m.exitCode, 4) << f.name << " as mask\n" << m.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.png")) << f.name;
  }
}

// A mask's size and layout come from its header: these masks hold no pixel
// data at all, so a reader that decodes first reports the damage instead.
TEST_F(HostileFiles, a_mask_of_the_wrong_size_or_layout_is_refused_from_its_header) {
  const Bytes none = crafted::Deflate({0});
  const struct {
    const char* name;
    Bytes bytes;
    const char* says;
  } masks[] = {
      {"rgba-20000.png", crafted::Png(20000, 20000, 6, false, none), "must be a grey PNG"},
      {"grey-20000.png", crafted::Png(20000, 20000, 0, false, none),
       "is 20000x20000, the image is 16x8"},
      {"grey-20000.tif",
       crafted::OneBlockPage(20000, 20000, 1, crafted::kDeflate, none, false, false),
       "is 20000x20000, the image is 16x8"},
  };
  for (const auto& mask : masks) {
    WriteBytes(dir_ / mask.name, mask.bytes);
    const ProgramResult r = Run("in.png", "out.png", {"--mask", Path(mask.name)});
    EXPECT_EQ(r.exitCode, 4) << mask.name << "\n" << r.err;
    EXPECT_TRUE(Says(r.err, mask.says)) << mask.name << ": " << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.png"));
  }
}

// The profile wins over the sRGB chunk when a file has both (the output
// may hold only one); a resolution the reader keeps as out of range is
// replaced by --dpi as any other.
TEST_F(HostileFiles, lenient_metadata_becomes_valid_output_or_yields_to_dpi) {
  using namespace crafted;
  const Bytes rows = Stored(RawRows(8, 2));
  const Bytes profile = Deflate(Bytes(600, 7));
  WriteBytes(dir_ / "both.png", Png(8, 2, 0, false, rows,
                                    {{"iCCP", Keyed("Profile",
                                                    [&] {
                                                      Bytes d = {0};  // compression method
                                                      d.insert(d.end(), profile.begin(),
                                                               profile.end());
                                                      return d;
                                                    }())},
                                     {"sRGB", {0}}}));
  const ProgramResult r = Run("both.png", "out.png");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Bytes out;
  std::string error;
  ASSERT_TRUE(ReadWholeFile(Path("out.png"), out, size_t(1) << 20, error)) << error;
  const std::string text(out.begin(), out.end());
  EXPECT_TRUE(Says(text, "iCCP"));
  EXPECT_FALSE(Says(text, "sRGB"));
  EXPECT_EQ(Read("out.png").metadata.iccProfile, Bytes(600, 7));

  // Texts of every kind, compressed or not, that hold no zero: kept.
  WriteBytes(dir_ / "texts.png",
             Png(8, 2, 0, false, rows,
                 {{"tEXt", Keyed("Title", Latin1("plain"))},
                  {"zTXt", Keyed("Comment", Cat({0}, Deflate(Latin1("compressed"))))},
                  {"iTXt", Keyed("Author", Cat({0, 0, 'e', 'n', 0, 0}, Latin1("international")))},
                  {"iTXt", Keyed("Description", Cat({1, 0, 0, 0}, Deflate(Latin1("both"))))}}));
  const ProgramResult texts = Run("texts.png", "texts-out.png");
  ASSERT_EQ(texts.exitCode, 0) << texts.err;
  std::vector<std::string> kept;
  for (const TextEntry& e : Read("texts-out.png").metadata.texts) kept.push_back(e.text);
  EXPECT_EQ(kept, (std::vector<std::string>{"plain", "compressed", "international", "both"}));

  WriteBytes(dir_ / "zero.tif", GreyWithResolution(kRational, {0, 1}));
  const ProgramResult dpi = Run("zero.tif", "out.tif", {"--dpi", "300"});
  EXPECT_EQ(dpi.exitCode, 0) << dpi.err;
}

// Texts and profiles are read up to 64 MiB each, and what is read is
// written so that it reads back: a 9 MiB compressed text and a 17 MiB
// profile (once "non-recoverable state"), a TIFF's 20 MiB profile carried
// into a PNG (once unreadable).
TEST_F(HostileFiles, large_texts_and_profiles_are_read_and_read_back) {
  using namespace crafted;
  const Bytes rows = Stored(RawRows(8, 2));
  const Bytes text(size_t(9) << 20, 'a');
  Bytes ztxt = {0};  // compression method
  const Bytes z = Deflate(text);
  ztxt.insert(ztxt.end(), z.begin(), z.end());
  Bytes iccp = {0};
  const Bytes p = Deflate(Bytes(size_t(17) << 20, 3));
  iccp.insert(iccp.end(), p.begin(), p.end());
  WriteBytes(
      dir_ / "large.png",
      Png(8, 2, 0, false, rows, {{"zTXt", Keyed("Comment", ztxt)}, {"iCCP", Keyed("P", iccp)}}));
  const ProgramResult png = Run("large.png", "out.png");
  ASSERT_EQ(png.exitCode, 0) << png.err;
  const Image back = Read("out.png");
  EXPECT_EQ(back.metadata.iccProfile.size(), size_t(17) << 20);
  ASSERT_EQ(back.metadata.texts.size(), 1u);
  EXPECT_EQ(back.metadata.texts[0].text, std::string(text.begin(), text.end()));

  Bytes tiffProfile(size_t(20) << 20, 5);
  WriteBytes(dir_ / "profile.tif", GreyPage({{kIccProfile, kUndefined, {}, tiffProfile}}));
  const ProgramResult tif = Run("profile.tif", "from-tiff.png");
  ASSERT_EQ(tif.exitCode, 0) << tif.err;
  EXPECT_EQ(Read("from-tiff.png").metadata.iccProfile, tiffProfile);
}

#if !defined(_WIN32)
// A mask that is a FIFO (a shell's process substitution) is read once: its
// header is not read ahead of its pixels.
TEST_F(HostileFiles, a_mask_from_a_fifo_is_read_once) {
  const Bytes mask = FixturePng(16, 8, 8, 0, 16);
  ASSERT_EQ(mkfifo(Path("mask-fifo").c_str(), 0600), 0);
  std::atomic<bool> finished{false};
  std::thread writer([&] {
    const int fd = open(Path("mask-fifo").c_str(), O_WRONLY);
    if (fd < 0) return;
    for (size_t done = 0; done < mask.size();) {
      const ssize_t n = write(fd, mask.data() + done, mask.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    close(fd);
    // A program that opens the FIFO a second time would wait for a writer
    // for ever: after a while it gets one that writes nothing.
    for (int i = 0; i < 500 && !finished; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!finished) {
      const int again = open(Path("mask-fifo").c_str(), O_WRONLY | O_NONBLOCK);
      if (again >= 0) close(again);
    }
  });
  const ProgramResult r = Run("in.png", "out.png", {"--mask", Path("mask-fifo")});
  finished = true;
  writer.join();
  EXPECT_EQ(r.exitCode, 0) << r.err;
}
#endif

// Interlaced images are decoded pass by pass into packed passes, spread
// over the image when the last pass starts: every size (empty passes,
// images of one row or column, sides not a multiple of 8) and the layouts
// that are converted on the way give the pixels of the plain image.
TEST(InterlacedPng, decodes_to_the_pixels_of_its_plain_twin) {
  using namespace crafted;
  const struct {
    const char* name;
    uint8_t colourType;
    size_t pixelBytes;
    std::vector<PngChunk> chunks;
    uint8_t depth = 8;
  } layouts[] = {
      {"grey", 0, 1, {}},
      {"RGBA", 6, 4, {}},
      {"grey palette", 3, 1, {{"PLTE", {0, 0, 0, 9, 9, 9, 200, 200, 200}}}},
      {"grey with key colour", 0, 1, {{"tRNS", {0, 7}}}},
      // Reduced to 8 bits (--depth 8) on the way, the key compared at 16.
      {"16-bit RGB", 2, 6, {}, 16},
      {"16-bit grey with key colour", 0, 2, {{"tRNS", {0, 37}}}, 16},
  };
  ReadOptions options;
  options.sixteenToEight = true;
  const uint32_t sizes[][2] = {{1, 1}, {3, 3}, {8, 8}, {9, 13}, {33, 5}, {1, 17}, {17, 1}};
  for (const auto& layout : layouts) {
    for (const auto& size : sizes) {
      const uint32_t w = size[0], h = size[1];
      Bytes pixels(size_t(w) * h * layout.pixelBytes);
      for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(layout.colourType == 3 ? (i * 7 / 3) % 3 : (i * 37) % 251);
      Bytes plainRaw;
      for (uint32_t y = 0; y < h; ++y) {
        plainRaw.push_back(0);
        const auto row = pixels.begin() + long(size_t(y) * w * layout.pixelBytes);
        plainRaw.insert(plainRaw.end(), row, row + long(w * layout.pixelBytes));
      }
      const Bytes interlacedRaw = Adam7Rows(w, h, layout.pixelBytes, pixels);
      const std::string what =
          std::string(layout.name) + " " + std::to_string(w) + "x" + std::to_string(h);
      Image plain, interlaced;
      std::string error;
      ASSERT_TRUE(DecodePng(
          Png(w, h, layout.colourType, false, Deflate(plainRaw), layout.chunks, layout.depth),
          plain, error, {}, options))
          << what << ": " << error;
      ASSERT_TRUE(DecodePng(
          Png(w, h, layout.colourType, true, Deflate(interlacedRaw), layout.chunks, layout.depth),
          interlaced, error, {}, options))
          << what << ": " << error;
      EXPECT_EQ(interlaced.channels, plain.channels) << what;
      EXPECT_EQ(interlaced.pixels, plain.pixels) << what;
      // Cut before the last pass ends: refused.
      const Bytes cut(interlacedRaw.begin(), interlacedRaw.end() - 1);
      EXPECT_FALSE(
          DecodePng(Png(w, h, layout.colourType, true, Deflate(cut), layout.chunks, layout.depth),
                    interlaced, error, {}, options))
          << what;
    }
  }
}

// What could not be read back is not written.
TEST(MetadataLimits, a_profile_larger_than_the_reader_takes_is_refused_on_writing) {
  Image img;
  img.width = 2, img.height = 1, img.channels = 1, img.pixels = {1, 2};
  img.metadata.iccProfile.assign(kMaxMetadataValue + 1, 0);
  for (ImageFormat format : {ImageFormat::Png, ImageFormat::Tiff}) {
    const PixelsView view{img.width, img.height, img.channels, img.pixels.data(),
                          {},        {},         &img.metadata};
    std::string error;
    EXPECT_FALSE(EncodeImage(
        view, EncodeOptions{format}, [](const uint8_t*, size_t) { return true; }, error));
    EXPECT_TRUE(Says(error, "the ICC profile is 67108865 bytes, more than the 64 MiB")) << error;
  }
}

// Standard input is refused from its first bytes: the program stops reading
// long before a writer of endless zeros fills what it used to buffer.
TEST_F(HostileFiles, standard_input_of_other_bytes_is_refused_after_its_first_bytes) {
  size_t written = 0;
  const ProgramResult r = RunProgramFeedingZeros(Program(), {"run", Plugin(), "-", Path("out.png")},
                                                 dir_.string(), size_t(256) << 20, written);
  EXPECT_EQ(r.exitCode, 4) << r.err;
  EXPECT_TRUE(Says(r.err, "not a PNG or TIFF file")) << r.err;
  // A pipe's buffer and the reader's: well under the 256 MiB offered.
  EXPECT_LT(written, size_t(16) << 20);
  EXPECT_FALSE(fs::exists(dir_ / "out.png"));
}

}  // namespace
