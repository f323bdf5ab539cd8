// PDF media: page count and size, the page-cache file (layout, reuse, rebuilds, damaged records),
// pages against poppler's own pdftoppm, damaged and encrypted documents, the texture limit, pages
// reaching a user's texture through the update thread, and destruction while an update runs.

#include "media/ktv_mediaclasspdf.h"

#include "clips/ktv_clip.h"
#include "ktv_media_cache_fixture.h"
#include "ktv_texture_readback.h"
#include "core/ktv_background_work.h"
#include "media/ktv_mt_utils.h"
#include "media/ktv_texturepool.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_peak_memory.h"
#include "support/ktv_program_runner.h"
#include "support/ktv_test_pdf.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Sizes are in points, 72 to the inch, so a page of 144 x 72 points becomes 144 * 96 / 72 = 192 by
// 96 pixels at 96 dpi.
struct t_page {
  int w_pt, h_pt;
  int r, g, b;  // the colour of the page's lower left quarter; the rest is white
};

// A PDF of the pages, with a correct cross-reference table; extra goes into the trailer.
std::string pdf_text(const std::vector<t_page>& pages, const std::string& extra_objects = "",
                     const std::string& trailer_extra = "") {
  // Objects are numbered by their place in this vector, starting at 1: the catalogue is 1, the
  // page tree 2, page i is 3 + 2i and its content stream 4 + 2i. The references are written from
  // these formulas, so the push order below must not change. An extra object comes last, as number
  // 3 + 2n, which is 9 for three pages.
  std::vector<std::string> objects;
  std::string kids;
  const size_t n = pages.size();
  for (size_t i = 0; i < n; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
  for (size_t i = 0; i < n; ++i) {
    const t_page& p = pages[i];
    std::ostringstream content;
    // PDF colours run from 0 to 1, hence the division by 255. The rectangle starts at the origin,
    // which is the page's lower left corner, and halving the points is an integer division, so odd
    // sizes lose half a point.
    content << p.r / 255.0 << " " << p.g / 255.0 << " " << p.b / 255.0 << " rg 0 0 " << p.w_pt / 2 << " " << p.h_pt / 2
            << " re f";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(p.w_pt) + " " +
                      std::to_string(p.h_pt) + "] /Contents " + std::to_string(4 + 2 * i) + " 0 R >>");
    // The length counts the content alone, without the line breaks after "stream" and before
    // "endstream"; a wrong count would make the file a damaged one, which other tests need only on
    // purpose.
    objects.push_back("<< /Length " + std::to_string(content.str().size()) + " >>\nstream\n" + content.str() +
                      "\nendstream");
  }
  if (!extra_objects.empty()) objects.push_back(extra_objects);
  return ktv::test::pdf_of_objects(objects, " " + trailer_extra);
}

// The stream is a temporary, so the bytes are flushed and the file closed when the statement ends;
// callers can read the file or change its time at once. A file that cannot be opened is not
// reported here.
void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A file that does not exist or cannot be read gives an empty string, so callers check the size or
// compare the content before using fixed offsets.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Nanoseconds rather than seconds, since a cache can be rebuilt within the same second it was
// first written. A failed stat gives -1.
int64_t mtime_ns(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Moves a file's modification time by seconds.
void shift_mtime(const std::string& path, int seconds) {
  // A failed assertion in a helper marks the test as failed but returns only from the helper; the
  // calling test goes on.
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The shift starts from the file's present time, so repeated shifts add up. The access time is
  // written back as it was.
  timespec times[2] = {st.st_atim, st.st_mtim};
  times[1].tv_sec += seconds;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The unpacked pages of a valid cache file (BGRA, bottom row first).
std::vector<std::vector<uint8_t>> cached_pages(const ktv_mediaclasspdf& media) {
  // Filled by the check below with the begin and end offset of each record's packed bytes, in page
  // order.
  std::vector<t_pdf_page_range> ranges;
  const t_pdf_cache_header wanted{static_cast<int32_t>(media.frame_count()), media.width(), media.height(), 0,
                                  media.get_filename()};
  const int fd = ::open(media.cache_file().c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_TRUE(pdf_cache_check(fd, wanted, ranges));
  if (fd >= 0) ::close(fd);
  const std::string bytes = read_file(media.cache_file());
  std::vector<std::vector<uint8_t>> out;
  for (const t_pdf_page_range& r : ranges) {
    // Each page has the size of page 0 whatever its own size was: 192 x 96 x 4 = 73728 bytes for a
    // first page of 144 x 72 points at 96 dpi. The cast makes the product a size_t before it can
    // exceed an int.
    std::vector<uint8_t> page(static_cast<size_t>(wanted.width) * wanted.height * 4);
    EXPECT_EQ(mt_decompress(reinterpret_cast<const uint8_t*>(bytes.data()) + r.begin,
                            static_cast<size_t>(r.end - r.begin), page.data(), page.size(), 1),
              page.size());
    out.push_back(std::move(page));
  }
  return out;
}

// Reads a binary PPM ("P6") as RGB rows, top row first.
bool read_ppm(const std::string& path, int& w, int& h, std::vector<uint8_t>& rgb) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max = 0;
  // The formatted reads skip white space but not comment lines, so a header with a comment is
  // refused, as is any sample depth other than one byte.
  if (!(in >> magic >> w >> h >> max) || magic != "P6" || max != 255) return false;
  // Exactly one white-space byte separates the header from the pixels. Left in the stream, it
  // would shift every colour value by one byte.
  in.get();
  rgb.resize(static_cast<size_t>(w) * h * 3);
  // A file with fewer pixel bytes than the header promises makes the read fail and the result
  // false.
  return static_cast<bool>(in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size())));
}

// A clip that can live on a test's stack: it holds one strong reference to itself from
// construction to destruction, so the weak pointers the tests hand to the media refer to a clip
// that has a holder.
class user_clip : public ktv_clip {
 public:
  user_clip() { add_strong(); }
  ~user_clip() override { release_strong(); }
};

// Each test gets an empty folder for its documents. make_pdf writes into it and open waits for the
// builder, so a test normally starts with a finished page cache; tests about the time before that
// create the media themselves.
class pdf_test : public ktv::test::media_cache_gl_test {
 protected:
  void SetUp() override {
    media_cache_gl_test::SetUp();
    // A fatal failure in the base's set-up only returns from that function, so it has to be looked
    // for here before going on.
    if (HasFatalFailure()) return;
    folder_ = ktv::test::fresh_folder("pdf-media");
  }
  std::string make_pdf(const std::string& name, const std::vector<t_page>& pages) {
    const std::string path = folder_ + "/" + name;
    write_file(path, pdf_text(pages));
    return path;
  }
  // Opened, and its page cache checked or built (the builder runs on its own thread).
  std::unique_ptr<ktv_mediaclasspdf> open(const std::string& path) {
    // The media is returned even when opening or building failed; those failures are only
    // recorded, and the caller goes on with a media that has no usable cache. A caller that drops
    // the result destroys the media at once and so uses this just to bring the cache file up to
    // date.
    auto media = std::make_unique<ktv_mediaclasspdf>();
    if (!media->openVerifyInit(path)) ADD_FAILURE() << media->error_text();
    // A broken media never reaches full progress, so the second condition ends the wait early
    // instead of after a minute. It is no failure here: the test with the blocked cache file
    // expects it.
    if (!ktv::test::wait_until([&] { return media->cache_progress() == 1.0f || media->is_broken(); },
                               std::chrono::seconds(60)))
      ADD_FAILURE() << "the page cache of " << path << " was not built";
    return media;
  }
  std::string folder_;
};

// The threads of this process of the name that still run: those with memory of their own (a thread
// that has ended but is not yet gone from the list has none).
int running_threads(const std::string& thread_name) {
  // Threads are matched by the exact name the kernel reports, and Linux keeps at most 15
  // characters of it. "pdf page update" just fits; a longer name would never match and the count
  // would be 0 for the wrong reason.
  int running = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    // A thread can end between the directory listing and this read; its name can then no longer be
    // read and it is not counted.
    if (!std::getline(comm, name) || name != thread_name) continue;
    std::ifstream stat(task.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The fields after the name: the 23rd of the line is the size of the thread's memory.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 23 && fields >> field; ++i) {
    }
    if (field != "0") ++running;
  }
  return running;
}

// The first page sets the size of the cache, the second is larger in both directions and the third
// smaller, so cutting and filling are both covered. Each has a colour of its own, which makes
// swapped pages visible.
const std::vector<t_page> kThreePages = {{144, 72, 255, 0, 0}, {216, 144, 0, 0, 255}, {72, 36, 0, 255, 0}};

TEST_F(pdf_test, pages_are_cached_at_the_size_of_page_0_in_the_files_layout) {
  struct row {
    std::vector<t_page> pages;
    int dpi, width, height;
  };
  // The expected sizes follow from the first page alone: 144 x 72 points give 192 x 96 pixels at
  // 96 dpi and 144 x 72 at 72 dpi, also when a larger page follows.
  const row rows[] = {
      {{{144, 72, 255, 0, 0}}, 96, 192, 96},
      {kThreePages, 96, 192, 96},
      {kThreePages, 72, 144, 72},
  };
  for (const row& r : rows) {
    config().set_int("/media/pdf/", "pdf_render_resolution_dpi", r.dpi);
    // Page count and resolution are part of the name (doc1_96, doc3_96, doc3_72), so no row finds
    // a cache file made by another.
    const std::string path =
        make_pdf("doc" + std::to_string(r.pages.size()) + "_" + std::to_string(r.dpi) + ".pdf", r.pages);
    auto media = open(path);
    ASSERT_TRUE(media);
    EXPECT_EQ(media->frame_count(), r.pages.size());
    EXPECT_EQ(media->width(), r.width);
    EXPECT_EQ(media->height(), r.height);
    EXPECT_FLOAT_EQ(media->frame_ms(), 1000.0f);
    EXPECT_FLOAT_EQ(media->cache_progress(), 1.0f);
    EXPECT_EQ(media->cache_file(),
              pdf_cache_folder() + ktv_configuration::config_key_from_text(path) + ".ktv_pdf_cache");
    const std::string bytes = read_file(media->cache_file());
    // Has to stop the test: the fixed offsets read below go up to 593, where the document's path
    // starts.
    ASSERT_GT(bytes.size(), 600u);
    // Copies the bytes instead of casting the pointer because some offsets, such as 589, are not a
    // multiple of 4. The value is taken in the machine's own byte order.
    const auto int_at = [&](size_t o) {
      int32_t v = 0;
      std::memcpy(&v, bytes.data() + o, 4);
      return v;
    };
    // The explicit length keeps the ending zero, which a string made from the bare literal would
    // drop.
    EXPECT_EQ(bytes.substr(0, 10), std::string("lumeranta\0", 10));
    EXPECT_EQ(int_at(40), 7);
    EXPECT_EQ(int_at(44), 5006);
    EXPECT_EQ(bytes.substr(564, 4), "ktv5");
    // The path's length takes the 4 bytes at 589 and the path follows at 593, so with a path of 30
    // bytes the first record starts at 623.
    EXPECT_EQ(int_at(568), 589 + 4 + static_cast<int>(path.size())) << "the records follow the document's path";
    EXPECT_EQ(int_at(572), static_cast<int>(r.pages.size()));
    EXPECT_EQ(int_at(576), r.width);
    EXPECT_EQ(int_at(580), r.height);
    EXPECT_EQ(int_at(584), r.dpi);
    EXPECT_EQ(int_at(589), static_cast<int>(path.size()));
    EXPECT_EQ(bytes.substr(593, path.size()), path);
    // The records chain to the end of the file.
    auto offset = static_cast<size_t>(int_at(568));
    // A record starts with the offset of its own end, which is where the next one begins.
    // Following as many links as there are pages must therefore arrive exactly at the file's size.
    for (size_t i = 0; i < r.pages.size(); ++i) offset = static_cast<size_t>(int_at(offset));
    EXPECT_EQ(offset, bytes.size());
    // Bottom row first: the coloured quarter of each page is at the start of its rows; pages
    // smaller than page 0 leave white at the top and right, larger ones are cut there.
    const std::vector<std::vector<uint8_t>> pages = cached_pages(*media);
    ASSERT_EQ(pages.size(), r.pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
      const t_page& p = r.pages[i];
      const auto pixel = [&](int x, int y) { return &pages[i][(static_cast<size_t>(y) * r.width + x) * 4]; };
      // The coloured quarter in pixels. At 96 dpi that is 96 x 48 for the first page, 144 x 96 for
      // the larger one and 48 x 24 for the smaller one.
      const int qw = p.w_pt / 2 * r.dpi / 72, qh = p.h_pt / 2 * r.dpi / 72;
      // Takes the middle of the part of the quarter that is inside the cached size, for instance
      // (72, 48) for the larger page, far from edges where smoothing mixes colours.
      const uint8_t* inside = pixel(std::min(qw, r.width) / 2, std::min(qh, r.height) / 2);
      EXPECT_EQ(std::vector<int>(inside, inside + 4), (std::vector<int>{p.b, p.g, p.r, 255})) << "page " << i;
      // The top right pixel is white for every page. The larger page is cut at 192 pixels, but its
      // colour ends at 144, so the corner still shows its white part.
      const uint8_t* corner = pixel(r.width - 1, r.height - 1);
      EXPECT_EQ(std::vector<int>(corner, corner + 4), (std::vector<int>{255, 255, 255, 255})) << "page " << i;
    }
  }
}

TEST_F(pdf_test, pages_match_pdftoppm_at_the_resolution) {
  const std::string path = make_pdf("compare.pdf", {{144, 72, 200, 40, 10}, {144, 72, 10, 90, 250}});
  auto media = open(path);
  ASSERT_TRUE(media);
  const std::vector<std::vector<uint8_t>> pages = cached_pages(*media);
  ASSERT_EQ(pages.size(), 2u);
  // Needs pdftoppm on the search path. The resolution must equal the one the cache was made with;
  // this test leaves the setting alone and relies on 96.
  ASSERT_EQ(std::system(("pdftoppm -r 96 " + path + " " + folder_ + "/ref").c_str()), 0);
  for (int i = 0; i < 2; ++i) {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    // pdftoppm counts pages from 1 and pads the number to the digits of the page count, so a
    // document of ten or more pages would need "ref-01".
    ASSERT_TRUE(read_ppm(folder_ + "/ref-" + std::to_string(i + 1) + ".ppm", w, h, rgb));
    // The two sides may round a page's size differently by a pixel, so only the area they share is
    // compared; the check after it keeps that area from shrinking unnoticed in width.
    const int cw = std::min(w, media->width()), ch = std::min(h, media->height());
    ASSERT_GE(cw, media->width() - 1);
    int64_t difference = 0;
    for (int y = 0; y < ch; ++y)
      for (int x = 0; x < cw; ++x) {
        // The cache holds the bottom row first and the PPM the top row first, so row 0 of the
        // reference is compared with our row height - 1.
        const uint8_t* ours = &pages[i][(static_cast<size_t>(media->height() - 1 - y) * media->width() + x) * 4];
        const uint8_t* theirs = &rgb[(static_cast<size_t>(y) * w + x) * 3];
        // Our bytes are blue, green, red and theirs red, green, blue: index 2 - c picks the same
        // channel on both sides.
        for (int c = 0; c < 3; ++c) difference += std::abs(ours[2 - c] - theirs[c]);
      }
    // An average, so that small differences at the edge of the coloured area pass. For 192 x 96
    // pixels it divides by 55296 channel values, and a swapped channel or shifted page would be
    // far above 2.
    EXPECT_LT(static_cast<double>(difference) / (cw * ch * 3), 2.0) << "mean difference per channel, page " << i;
  }
}

TEST_F(pdf_test, the_cache_is_reused_until_the_document_or_the_resolution_changes) {
  const std::string path = make_pdf("reuse.pdf", kThreePages);
  std::string cache;
  {
    auto media = open(path);
    cache = media->cache_file();
  }
  shift_mtime(cache, 10);  // clearly newer than the document
  // Taken after the shift, so it lies about ten seconds ahead; a rewritten file would get the
  // present time and could not match it by chance.
  const int64_t built = mtime_ns(cache);
  const std::string bytes = read_file(cache);
  {
    auto media = open(path);
    EXPECT_EQ(media->frame_count(), 3u);
    EXPECT_FLOAT_EQ(media->cache_progress(), 1.0f);
  }
  EXPECT_EQ(mtime_ns(cache), built) << "reused, not written again";
  // The document is now about 20 seconds ahead and its cache only 10, so the cache counts as the
  // older one.
  shift_mtime(path, 20);  // the document is touched
  open(path);
  EXPECT_NE(mtime_ns(cache), built) << "rebuilt";
  EXPECT_EQ(read_file(cache), bytes) << "with the same content";
  // The rebuilt cache has the present time while the document's lies 20 seconds ahead. Moving the
  // cache by 30 makes it the newer one again, so only the changed resolution is left as a reason
  // to rebuild.
  shift_mtime(cache, 30);
  config().set_int("/media/pdf/", "pdf_render_resolution_dpi", 48);
  auto media = open(path);
  // 144 points at 48 dpi are 144 * 48 / 72 = 96 pixels.
  EXPECT_EQ(media->width(), 96);
  EXPECT_EQ(cached_pages(*media).size(), 3u) << "rebuilt at the new size";
}

TEST_F(pdf_test, a_damaged_cache_is_refused_and_rebuilt) {
  const std::string path = make_pdf("damaged.pdf", kThreePages);
  std::string cache, good;
  {
    auto media = open(path);
    cache = media->cache_file();
    good = read_file(cache);
  }
  // Works on a copy, so each damaged variant differs from the good file in just the four bytes
  // written here.
  const auto put = [](std::string s, size_t at, uint32_t v) {
    std::memcpy(&s[at], &v, 4);
    return s;
  };
  // `first` is where the first record starts and `first_end` where it ends, which is also the
  // start of the second. The rows below use both to bend single links of the chain.
  uint32_t first = 0, first_end = 0;
  std::memcpy(&first, good.data() + 568, 4);
  std::memcpy(&first_end, good.data() + first, 4);
  std::string other_path = good;
  // The path ends right before the first record and its last four bytes are ".pdf", so five bytes
  // back is the final letter of "damaged"; flipping that bit turns d into D.
  other_path[first - 5] ^= 0x20;  // the path's last letter in the other case
  // Each row breaks one rule of the layout. An end offset of first + 4, for example, leaves only
  // the offset itself and no packed bytes, and a cut at 591 falls inside the path's length field
  // at 589.
  const std::pair<const char*, std::string> damaged[] = {
      {"truncated inside a record", good.substr(0, good.size() - 10)},
      {"truncated after the header", good.substr(0, 600)},
      {"backward end offset", put(good, first_end, first)},
      {"end offset at its start", put(good, first, first)},
      {"zero-length record", put(good, first, first + 4)},
      {"end offset past the file", put(good, first, static_cast<uint32_t>(good.size() + 1))},
      {"other FourCC", put(good, 564, 0x36767420)},
      {"other page count", put(good, 572, 2)},
      {"other width", put(good, 576, 100)},
      {"first record at 0", put(good, 568, 0)},
      {"first record inside the path", put(good, 568, first - 1)},
      {"other path length", put(good, 589, static_cast<uint32_t>(path.size() - 1))},
      {"another document's path", other_path},
      {"a cache without a path", good.substr(0, 589) + good.substr(first)},
      {"header only", good.substr(0, 591)},
  };
  for (const auto& [what, bytes] : damaged) {
    write_file(cache, bytes);
    // Makes the damaged file clearly newer than the document, so that it is refused for its
    // content and not for its age.
    shift_mtime(cache, 10);
    auto media = open(path);
    EXPECT_FALSE(media->is_broken()) << what;
    // The comparison starts at byte 48; the bytes before it are not checked here.
    EXPECT_EQ(read_file(cache).substr(48), good.substr(48)) << what << ": rebuilt as before";
    EXPECT_EQ(cached_pages(*media).size(), 3u) << what;
  }
}

TEST_F(pdf_test, damaged_encrypted_and_oversized_documents_do_not_open) {
  // A standard security handler with filler for its two 32-byte entries, written as 64 hex digits
  // each.
  const std::string encrypt =
      "<< /Filter /Standard /V 1 /R 2 /P -4 /O <" + std::string(64, 'a') + "> /U <" + std::string(64, '3') + "> >>";
  const std::string with_pages = pdf_text(kThreePages);
  // The text "-" means that no file is written. The encrypted row refers to object 9, the number
  // the extra object gets after three pages; with another page count the reference has to change
  // too.
  const std::pair<std::string, std::string> rows[] = {
      {"empty.pdf", ""},
      {"garbage.pdf", std::string(300, 'x')},
      {"header.pdf", "%PDF-1.4\n"},
      {"encrypted.pdf",
       pdf_text(kThreePages, encrypt,
                "/Encrypt 9 0 R /ID [<0123456789abcdef0123456789abcdef> <0123456789abcdef0123456789abcdef>]")},
      {"nopages.pdf", pdf_text({})},
      {"missing.pdf", "-"},
  };
  for (const auto& [name, bytes] : rows) {
    const std::string path = folder_ + "/" + name;
    if (bytes != "-") write_file(path, bytes);
    ktv_mediaclasspdf media;
    EXPECT_FALSE(media.openVerifyInit(path)) << name;
    const std::string& e = media.error_text();
    // Either message is accepted because it depends on the damage whether the document itself or
    // only its first page fails to open. Both have to end with the path.
    const bool document = e == "ktv_mediaclasspdf::openVerifyInit: cannot open pdf document " + path;
    const bool page = e == "ktv_mediaclasspdf::openVerifyInit: cannot open first pdf page " + path;
    EXPECT_TRUE(document || page) << name << ": " << e;
  }
  // 38400 dpi would make the first page 76800 x 38400 pixels.
  config().set_int("/media/pdf/", "pdf_render_resolution_dpi", 96 * 400);
  const std::string path = make_pdf("huge.pdf", kThreePages);
  ktv_mediaclasspdf media;
  EXPECT_FALSE(media.openVerifyInit(path));
  EXPECT_EQ(media.error_text().rfind("ME025: ", 0), 0u) << media.error_text();
  EXPECT_EQ(media.frame_count(), 0u) << "refused before anything is allocated";
}

TEST_F(pdf_test, a_cache_that_cannot_be_replaced_shows_the_placeholder) {
  const std::string path = make_pdf("blocked.pdf", kThreePages);
  const std::string cache = pdf_cache_file_for(path);
  // The name is known without opening the document, so the folder can be in place before the
  // builder wants to write there.
  ASSERT_EQ(::mkdir(cache.c_str(), 0755), 0);
  write_file(cache + "/inside", "x");  // a folder in the way: it cannot be deleted as a file
  ktv::test::log_capture log;
  auto media = open(path);
  EXPECT_TRUE(media->is_broken());
  EXPECT_TRUE(log.contains("ME012: PDF media : cannot delete cache file. Please delete manually"));
  user_clip user;
  // The argument works both ways: it goes in as the page index and comes back as the name of the
  // texture to draw. Here page 1 is asked for and the placeholder's texture comes back.
  unsigned int texture = 1;
  media->loadFrameIntoTexture(texture, ktv_wptr<ktv_clip>(&user), 0);
  EXPECT_EQ(texture, g_tex_checker);
  // The file has to go first, as rmdir removes only an empty folder; a folder left behind would
  // block the same cache file again.
  std::remove((cache + "/inside").c_str());
  ::rmdir(cache.c_str());
}

TEST_F(pdf_test, each_user_gets_the_requested_page_from_the_update_thread) {
  const std::string path = make_pdf("show.pdf", kThreePages);
  auto media = open(path);
  user_clip first, second;
  // Repeats the draw until the wanted colour is read back, since a draw only starts the update and
  // may still return an earlier texture. False after 20 seconds.
  const auto shows = [&](user_clip& user, int page, const t_page& p) {
    // Waits for the page: each draw starts an update when none runs and the ring lacks the page.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      unsigned int texture = static_cast<unsigned int>(page);
      media->loadFrameIntoTexture(texture, ktv_wptr<ktv_clip>(&user), 0);
      const std::vector<uint8_t> bgra = ktv::test::texture_bgra(texture, media->width(), media->height());
      // Pixel (10, 10) from the lower left lies in the coloured quarter of all three pages, the
      // smallest of which is 48 x 24 pixels at 96 dpi.
      const uint8_t* q = &bgra[(static_cast<size_t>(10) * media->width() + 10) * 4];
      if (q[0] == p.b && q[1] == p.g && q[2] == p.r) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  };
  EXPECT_TRUE(shows(first, 0, kThreePages[0]));
  EXPECT_TRUE(shows(first, 1, kThreePages[1]));
  EXPECT_TRUE(shows(first, 0, kThreePages[0])) << "back to an earlier page";
  EXPECT_TRUE(shows(second, 2, kThreePages[2]));
  EXPECT_TRUE(shows(first, 1, kThreePages[1])) << "each user keeps its own texture";
  EXPECT_TRUE(shows(second, 7, kThreePages[2])) << "a page past the end shows the last";
  // Passed by reference and lowered in place: a request of 9 comes back as 5.
  double speed = 9;
  media->limit_speed(ktv_wptr<ktv_clip>(&first), speed);
  EXPECT_DOUBLE_EQ(speed, 5.0);
  media->request_frames(false, ktv_wptr<ktv_clip>(&first));
  EXPECT_TRUE(shows(first, 0, kThreePages[0])) << "a user made inactive starts again with a new texture";
}

// Two documents whose paths differ only in case share the cache file's name; each shows its own
// pages, also while the other one has replaced the file, and is rebuilt when opened again.
TEST_F(pdf_test, documents_named_alike_never_show_each_others_pages) {
  const std::vector<t_page> red = {{144, 72, 255, 0, 0}}, blue = {{144, 72, 0, 0, 255}};
  const std::string upper = make_pdf("COLA.pdf", red), lower = make_pdf("colA.pdf", blue);
  // The test rests on this: with two different cache files neither document could ever meet the
  // other's pages.
  ASSERT_EQ(pdf_cache_file_for(upper), pdf_cache_file_for(lower));
  // Returns the last colour read, as blue, green, red, also when the time ran out, so a failed
  // expectation shows what was there instead. Each call uses a new clip and therefore starts
  // without an earlier texture.
  const auto page_colour = [](ktv_mediaclasspdf& media) {
    user_clip user;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<int> bgr;
    while (std::chrono::steady_clock::now() < deadline) {
      unsigned int texture = 0;
      media.loadFrameIntoTexture(texture, ktv_wptr<ktv_clip>(&user), 0);
      const std::vector<uint8_t> bgra = ktv::test::texture_bgra(texture, media.width(), media.height());
      const uint8_t* q = &bgra[(static_cast<size_t>(10) * media.width() + 10) * 4];
      bgr = {q[0], q[1], q[2]};
      // White and black count as not yet drawn, which works because both documents are coloured at
      // this pixel. Waiting for the update to end as well keeps the result from being one that is
      // about to be replaced.
      if (texture != g_tex_checker && bgr != std::vector<int>{255, 255, 255} && bgr != std::vector<int>{0, 0, 0} &&
          !media.is_updating())
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The clip is a local of this lambda, so its use is ended before it is destroyed.
    media.request_frames(false, ktv_wptr<ktv_clip>(&user));
    return bgr;
  };
  auto cola = open(upper);
  EXPECT_EQ(page_colour(*cola), (std::vector<int>{0, 0, 255})) << "COLA.pdf is red";
  // Opening the second document replaces the shared file while the first media is still open; the
  // later look at the first one depends on that.
  auto cola_lower = open(lower);
  EXPECT_EQ(page_colour(*cola_lower), (std::vector<int>{255, 0, 0})) << "colA.pdf is blue, not COLA's red";
  EXPECT_EQ(page_colour(*cola), (std::vector<int>{0, 0, 255})) << "COLA.pdf keeps its pages";
  // After this the file on disk is still the blue document's, so the next open must recognise it
  // as foreign and build it again.
  cola.reset();
  auto again = open(upper);
  EXPECT_EQ(page_colour(*again), (std::vector<int>{0, 0, 255})) << "opened again: its own pages";
}

// What a document costs is known from its first page and its page count before anything is
// allocated or rendered: a page past the pixels a cached page may have does not open, and of many
// pages only those within the page setting and the pixels of the whole cache are cached.
TEST_F(pdf_test, what_a_document_costs_is_bounded_before_anything_is_rendered) {
  const auto blank = [&](const std::string& name, int pages, int w_pt, int h_pt) {
    return make_pdf(name, std::vector<t_page>(static_cast<size_t>(pages), t_page{w_pt, h_pt, 255, 255, 255}));
  };
  {
    // 12000 points at 96 dpi are 16000 pixels, and 16000 x 16000 x 4 bytes come to about a
    // gigabyte, far above the 64 MiB allowed below.
    const std::string path = blank("large_page.pdf", 1, 12000, 12000);
    ktv::test::log_capture log;
    // Measured before the peak is reset, so memory the process already holds is not counted
    // against the document.
    const uint64_t held = ktv::test::memory_held_bytes();
    ktv::test::reset_peak_memory();
    ktv_mediaclasspdf media;
    EXPECT_FALSE(media.openVerifyInit(path));
    EXPECT_LT(ktv::test::peak_memory_bytes(), held + (64u << 20)) << "nothing of 16000 x 16000 was allocated";
    EXPECT_EQ(media.error_text(),
              "ME025: PDF media : the first page is 16000 x 16000 pixels at 96 dpi, more than the " +
                  std::to_string(kPdfMaxPagePixels) + " pixels a cached page may have: " + path);
    EXPECT_EQ(media.frame_count(), 0u);
    EXPECT_FALSE(std::filesystem::exists(pdf_cache_file_for(path)));
  }
  struct row {
    const char* what;
    int pages, w_pt, h_pt, max_pages;
    uint32_t cached;
    std::string notice;  // what ME034 says after the page count, empty: none
  };
  const row rows[] = {
      {"within the setting", 5, 144, 72, 5, 5, ""},
      {"past the setting", 5, 144, 72, 3, 3,
       "has 5 pages; only the first 3 are cached and played (\"/media/pdf/\" \"pdf_max_cached_pages\" is 3)"},
      // 5790 x 5790 pixels a page: 128 of them hold the cache's pixels.
      {"past the pixels of the cache", 200, 4343, 4343, 1000, 128,
       "has 200 pages; only the first 128 are cached and played (the cache holds at most " +
           std::to_string(kPdfMaxCachedPixels) + " pixels)"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    config().set_int("/media/pdf/", "pdf_max_cached_pages", r.max_pages);
    const std::string path =
        blank(std::string("pages_") + std::to_string(r.max_pages) + ".pdf", r.pages, r.w_pt, r.h_pt);
    ktv::test::log_capture log;
    auto media = std::make_unique<ktv_mediaclasspdf>();
    ASSERT_TRUE(media->openVerifyInit(path)) << media->error_text();
    // Checked right after opening, without waiting for the builder: the limit is already applied
    // when the page count is announced.
    EXPECT_EQ(media->frame_count(), r.cached);
    // One comparison covers both directions: with an empty notice the searched text ends after the
    // path, so any such message for this document fails the row.
    EXPECT_EQ(log.contains("ME034: PDF media : " + path + " " + r.notice), !r.notice.empty());
    // Separates the rows small enough to be rendered fully from the 128 large pages, which would
    // take too long and are broken off instead.
    if (r.cached < 100) {
      ASSERT_TRUE(ktv::test::wait_until([&] { return media->cache_progress() == 1.0f; }, std::chrono::seconds(60)));
      EXPECT_EQ(cached_pages(*media).size(), r.cached);
    } else {
      // Ended while its cache is rendered: the builder stops, and neither the cache nor the file it
      // was writing stays.
      media.reset();
      EXPECT_EQ(running_threads("pdf page cache"), 0);
      EXPECT_FALSE(std::filesystem::exists(pdf_cache_file_for(path)));
      // Looks for names that begin with the cache file's name, so a partly written file with an
      // added ending is found too.
      for (const auto& entry : std::filesystem::directory_iterator(pdf_cache_folder()))
        EXPECT_EQ(entry.path().string().rfind(pdf_cache_file_for(path), 0), std::string::npos) << entry.path();
    }
  }
  config().set_int("/media/pdf/", "pdf_max_cached_pages", kPdfDefaultMaxCachedPages);
}

// The page cache is rendered on its own thread while the show goes on: users get the placeholder
// and the status strip the progress until it is done; then the pages come.
TEST_F(pdf_test, the_cache_is_built_off_the_gui_thread_with_the_placeholder_shown_meanwhile) {
  // Enough pages that the first looks come while they are rendered, few enough for the thread
  // sanitizer's build to render them within the deadline.
  constexpr unsigned kPages = 80;
  // Each page is 1920 x 1080 pixels at 96 dpi. The fixture's open would wait for the finished
  // cache, so the media is created directly.
  const std::string path = make_pdf("slow.pdf", std::vector<t_page>(kPages, t_page{1440, 810, 0, 0, 255}));
  ktv_mediaclasspdf media;
  ASSERT_TRUE(media.openVerifyInit(path));
  EXPECT_EQ(media.frame_count(), kPages);
  user_clip user;
  unsigned int texture = 0;
  media.loadFrameIntoTexture(texture, ktv_wptr<ktv_clip>(&user), 0);
  EXPECT_EQ(texture, g_tex_checker) << "the placeholder while the pages are rendered";
  EXPECT_LT(media.cache_progress(), 1.0f);
  EXPECT_TRUE(
      ktv::test::wait_until([&] { return background_work_text().rfind("Caching the pages of slow.pdf: ", 0) == 0; },
                            std::chrono::seconds(20)))
      << "the status strip's text: " << background_work_text();
  ASSERT_TRUE(ktv::test::wait_until([&] { return media.cache_progress() == 1.0f; }, std::chrono::seconds(240)));
  // Read without a wait, so the builder has to clear its text no later than it reports full
  // progress.
  EXPECT_EQ(background_work_text(), "");
  EXPECT_FALSE(media.is_broken());
  EXPECT_TRUE(ktv::test::wait_until(
      [&] {
        unsigned int t = kPages - 1;
        media.loadFrameIntoTexture(t, ktv_wptr<ktv_clip>(&user), 0);
        // The placeholder is not a page of the media's size, so it is not read back as one.
        if (t == g_tex_checker) return false;
        const std::vector<uint8_t> bgra = ktv::test::texture_bgra(t, media.width(), media.height());
        const uint8_t* q = &bgra[(static_cast<size_t>(10) * media.width() + 10) * 4];
        return q[0] == 255 && q[1] == 0 && q[2] == 0;
      },
      std::chrono::seconds(20)))
      << "the last page is shown";
  EXPECT_EQ(running_threads("pdf page cache"), 0);
}

TEST_F(pdf_test, destruction_waits_for_a_running_page_update) {
  const std::string path = make_pdf("quick.pdf", kThreePages);
  // Builds the cache once; the rounds below then find it ready and spend their time on page
  // updates.
  open(path);
  user_clip user;
  // An update may be anywhere in its work when the media goes, so one round proves little. The
  // clip is declared outside the loop and outlives every media it is used with.
  for (int i = 0; i < 20; ++i) {
    auto media = open(path);
    unsigned int texture = static_cast<unsigned int>(i % 3);
    media->loadFrameIntoTexture(texture, ktv_wptr<ktv_clip>(&user), 0);
    media.reset();  // while its update may still run
    ASSERT_EQ(running_threads("pdf page update"), 0) << "an update outlived its media, round " << i;
  }
}

}  // namespace
