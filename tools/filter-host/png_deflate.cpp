#include "png_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Filtered bytes a band holds, about: enough that a band's own work dwarfs
// handing it out and that its end costs nothing noticeable in size, small
// enough that a page of a few megabytes already keeps several cores busy.
constexpr size_t kBandBytes = size_t(1) << 20;
// What deflate looks back over: each band starts from the bytes before it.
constexpr size_t kWindow = 32768;
// Rows are filtered in batches of about this many bytes before deflate
// sees them (whole rows, at least one).
constexpr size_t kBatchBytes = size_t(64) << 10;
constexpr int kMaxThreads = 64;

void PutU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// Bytes, not cleared when allocated: only what is written is touched.
struct Bytes {
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
  void Allocate(size_t n) {
    data.reset(new uint8_t[n]);
    size = n;
  }
};

// Makes the `n` bytes at `chunk` + 8 an IDAT chunk: its length and type
// before them, its CRC after them.
void CloseChunk(uint8_t* chunk, size_t n) {
  PutU32(chunk, uint32_t(n));
  std::memcpy(chunk + 4, "IDAT", 4);
  PutU32(chunk + 8 + n, uint32_t(crc32(0, chunk + 4, uInt(4 + n))));
}

// Row `y` of the image as PNG stores it: its filter byte, then the row
// with "up" (each byte less the one above it; the row above the first is
// zero) or unchanged.
void FilterRow(const uint8_t* pixels, size_t rowBytes, int32_t y, bool up, uint8_t* out) {
  const uint8_t* row = pixels + size_t(y) * rowBytes;
  out[0] = up ? 2 : 0;
  if (!up || y == 0) {
    std::memcpy(out + 1, row, rowBytes);
    return;
  }
  const uint8_t* above = row - rowBytes;
  // Eight bytes at a time, each less its own without borrowing from the
  // next: the high bits apart, then put back.
  constexpr uint64_t kHigh = 0x8080808080808080u;
  size_t i = 0;
  for (; i + 8 <= rowBytes; i += 8) {
    uint64_t a, b;
    std::memcpy(&a, row + i, 8);
    std::memcpy(&b, above + i, 8);
    const uint64_t d = ((a | kHigh) - (b & ~kHigh)) ^ ((a ^ ~b) & kHigh);
    std::memcpy(out + 1 + i, &d, 8);
  }
  for (; i < rowBytes; ++i) out[1 + i] = uint8_t(row[i] - above[i]);
}

struct Page {
  const uint8_t* pixels;
  size_t rowBytes;
  int32_t rows;
  int level;
  int32_t bandRows;
  int32_t bands;
};

// One band's outcome: its IDAT chunk, ready to write (`size` bytes of
// `chunk`), and the Adler-32 of its filtered bytes.
struct Band {
  Bytes chunk;
  size_t size = 0;
  uLong adler = 1;
  size_t filteredBytes = 0;
  bool done = false;
  bool failed = false;
};

// A deflate stream of one thread, reset for every band.
class Compressor {
 public:
  explicit Compressor(int level) {
    ok_ = deflateInit2(&z_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~Compressor() {
    if (ok_) deflateEnd(&z_);
  }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  // Compresses band `k` of `page` into `band`; false when zlib fails.
  bool Run(const Page& page, int32_t k, Band& band) {
    if (!ok_ || deflateReset(&z_) != Z_OK) return false;
    const size_t stored = page.rowBytes + 1;
    const int32_t first = k * page.bandRows;
    const int32_t last = std::min(page.rows, first + page.bandRows);
    const bool up = page.level > 0;
    const size_t batchRows = std::max<size_t>(1, kBatchBytes / stored);
    batch_.resize(batchRows * stored);
    if (first > 0 && page.level > 0) {
      // The filtered rows before the band, as far back as deflate looks.
      const int32_t back =
          int32_t(std::min<size_t>(size_t(first), (kWindow + stored - 1) / stored));
      dictionary_.resize(size_t(back) * stored);
      for (int32_t i = 0; i < back; ++i)
        FilterRow(page.pixels, page.rowBytes, first - back + i, up,
                  &dictionary_[size_t(i) * stored]);
      const size_t n = std::min(kWindow, dictionary_.size());
      if (deflateSetDictionary(&z_, dictionary_.data() + dictionary_.size() - n, uInt(n)) != Z_OK)
        return false;
    }
    band.filteredBytes = size_t(last - first) * stored;
    const bool head = k == 0, tail = k == page.bands - 1;
    // One chunk: its length and type, the stream's bytes, its CRC.
    band.chunk.Allocate(8 + 2 + deflateBound(&z_, uLong(band.filteredBytes)) + 16 + 4);
    uint8_t* const data = band.chunk.data.get() + 8;
    size_t used = 0;
    if (head) {
      // The zlib header: deflate, a 32 KiB window, and the level's class.
      const int flevel = page.level <= 1 ? 0 : page.level <= 5 ? 1 : page.level == 6 ? 2 : 3;
      const unsigned cmf = 0x78, flg = unsigned(flevel) << 6;
      data[0] = uint8_t(cmf);
      data[1] = uint8_t(flg + 31 - (cmf * 256 + flg) % 31);
      used = 2;
    }
    const size_t room = band.chunk.size - 12;
    z_.next_out = data + used;
    z_.avail_out = uInt(room - used);
    band.adler = adler32(0, nullptr, 0);
    for (int32_t y = first; y < last;) {
      const int32_t n = int32_t(std::min<size_t>(batchRows, size_t(last - y)));
      for (int32_t i = 0; i < n; ++i)
        FilterRow(page.pixels, page.rowBytes, y + i, up, &batch_[size_t(i) * stored]);
      const size_t bytes = size_t(n) * stored;
      band.adler = adler32(band.adler, batch_.data(), uInt(bytes));
      z_.next_in = batch_.data();
      z_.avail_in = uInt(bytes);
      y += n;
      // The band's end: byte-aligned and not final, but for the last band.
      const int flush = y < last ? Z_NO_FLUSH : tail ? Z_FINISH : Z_SYNC_FLUSH;
      const int result = deflate(&z_, flush);
      if (z_.avail_in != 0 || (flush == Z_FINISH ? result != Z_STREAM_END : result != Z_OK))
        return false;
    }
    used = room - z_.avail_out;
    CloseChunk(band.chunk.data.get(), used);
    band.size = 12 + used;
    return true;
  }

 private:
  z_stream z_{};
  bool ok_ = false;
  std::vector<uint8_t> batch_, dictionary_;
};

// Bands handed out in order to the worker threads, written in order by the
// calling thread. Workers run at most `ahead` bands past the last written
// one, so that the output waiting to be written stays a few bands.
class Pipeline {
 public:
  Pipeline(const Page& page, int threads)
      : page_(page), bands_(size_t(page.bands)), ahead_(threads + 2) {
    try {
      for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // A thread that cannot be started leaves its bands to the others; with
      // none at all, the calling thread compresses them itself.
    }
  }
  ~Pipeline() { Stop(); }

  bool Threaded() const { return !workers_.empty(); }

  // Band k, once compressed.
  Band& Wait(int32_t k) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return bands_[size_t(k)].done; });
    return bands_[size_t(k)];
  }
  // Band k is written: its memory goes, and a worker may run further ahead.
  void Written(int32_t k) {
    std::lock_guard<std::mutex> lock(mutex_);
    bands_[size_t(k)] = Band{};
    written_ = k + 1;
    changed_.notify_all();
  }
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      changed_.notify_all();
    }
    for (std::thread& t : workers_) t.join();
    workers_.clear();
  }

 private:
  void Work() {
    std::unique_ptr<Compressor> compressor;
    try {
      compressor = std::make_unique<Compressor>(page_.level);
    } catch (const std::bad_alloc&) {
    }
    for (;;) {
      int32_t k = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock,
                      [&] { return stop_ || next_ == page_.bands || next_ < written_ + ahead_; });
        if (stop_ || next_ == page_.bands) return;
        k = next_++;
      }
      Band band;
      bool ok = false;
      try {
        ok = compressor && compressor->Run(page_, k, band);
      } catch (const std::bad_alloc&) {
      }
      std::lock_guard<std::mutex> lock(mutex_);
      bands_[size_t(k)] = std::move(band);
      bands_[size_t(k)].failed = !ok;
      bands_[size_t(k)].done = true;
      changed_.notify_all();
    }
  }

  const Page page_;
  std::vector<Band> bands_;
  const int32_t ahead_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int32_t next_ = 0, written_ = 0;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

int ForcedThreads() {
  const char* text = std::getenv(kPngThreadsVariable);
  if (!text || !*text) return 0;
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  return *end == '\0' && n >= 1 && n <= kMaxThreads ? int(n) : 0;
}

}  // namespace

int PngDeflateThreads(uint64_t bytes) {
  const uint64_t bands = (bytes + kBandBytes - 1) / kBandBytes;
  if (bands < 2) return 1;
  int threads = ForcedThreads();
  if (threads == 0) {
    const unsigned cores = std::thread::hardware_concurrency();
    threads = int(std::clamp<unsigned>(cores, 1, kMaxThreads));
  }
  return int(std::min<uint64_t>(uint64_t(threads), bands));
}

bool WritePngImageData(const uint8_t* pixels, size_t rowBytes, int32_t rows, int level, int threads,
                       const ByteSink& sink, const RowProgress& progress, std::string& error) {
  Page page{pixels, rowBytes, rows, std::clamp(level, 0, 9), 0, 0};
  page.bandRows = int32_t(std::clamp<size_t>(kBandBytes / (rowBytes + 1), 1, size_t(rows)));
  page.bands = (rows + page.bandRows - 1) / page.bandRows;
  if (threads <= 0) threads = PngDeflateThreads(uint64_t(rows) * (rowBytes + 1));
  threads = std::clamp(threads, 1, std::min(kMaxThreads, page.bands));

  // One thread: the calling one, without a pipeline.
  std::unique_ptr<Pipeline> pipeline;
  if (threads > 1) pipeline = std::make_unique<Pipeline>(page, threads);
  std::unique_ptr<Compressor> own;
  if (!pipeline || !pipeline->Threaded()) own = std::make_unique<Compressor>(page.level);

  uLong adler = adler32(0, nullptr, 0);
  Band local;
  for (int32_t k = 0; k < page.bands; ++k) {
    Band* band = &local;
    if (own) {
      local = Band{};
      local.failed = !own->Run(page, k, local);
    } else {
      band = &pipeline->Wait(k);
    }
    if (band->failed) {
      error = "cannot encode the PNG: zlib failed (out of memory?)";
      return false;
    }
    if (!sink(band->chunk.data.get(), band->size)) {
      error = "the output could not be written";
      return false;
    }
    adler = adler32_combine(adler, band->adler, z_off_t(band->filteredBytes));
    if (pipeline && !own) pipeline->Written(k);
    const int32_t done = std::min(rows, (k + 1) * page.bandRows);
    if (progress && !progress(done, rows)) {
      error = "interrupted";
      return false;
    }
  }
  // The stream's end: the Adler-32 of every filtered byte, in a chunk of
  // its own (the bands were compressed before it was known).
  uint8_t last[16];
  PutU32(last + 8, uint32_t(adler));
  CloseChunk(last, 4);
  if (!sink(last, sizeof last)) {
    error = "the output could not be written";
    return false;
  }
  return true;
}
