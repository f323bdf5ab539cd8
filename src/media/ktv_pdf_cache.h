#pragma once
// The page-cache file of a PDF document: every page rasterised once, packed with mt_compress, in
// "<user cache>/ktv_pdfcache/<key of the document's path>.ktv_pdf_cache". Little-endian:
//
//   0    40  "lumeranta", then zero bytes
//   40   4   int32 7
//   44   4   int32 5006 (writer version)
//   48   4   int32 local time-zone offset in seconds
//   52   512 zero
//   564  4   "ktv5"
//   568  4   int32 the offset of the first page record: 589 + 4 + n
//   572  4   int32 page count
//   576  4   int32 width in pixels
//   580  4   int32 height in pixels
//   584  4   int32 render resolution (dpi)
//   588  1   zero
//   589  4   int32 n, the length of the document's full path
//   593  n   the document's full path: the file is named after a key of the path that is the same
//            for paths differing only in case or punctuation ("COLA.pdf", "colA.pdf"), so the path
//            inside says whose pages these are
//   ...  ... page records in page order: int32 end offset e (the offset right after the record),
//            then the packed page; the next record starts at e.
//
// A page before packing is width x height x 4 bytes (blue, green, red, 255), bottom row first.

#include <cstdint>
#include <string>
#include <vector>

constexpr int64_t kPdfCacheHeaderBytes = 588;
constexpr int64_t kPdfCacheDocumentBlock = 589;
// The longest document path a cache file holds (longer ones get no cache).
constexpr size_t kPdfCacheMaxPathBytes = 4096;

// Where one page's packed bytes lie in the cache file: [begin, end).
struct t_pdf_page_range {
  int64_t begin = 0;
  int64_t end = 0;
};

struct t_pdf_cache_header {
  int32_t page_count = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t dpi = 0;
  std::string document;  // the document's full path
};

// The folder of the page caches, ending with a separator; "" when it cannot be made.
std::string pdf_cache_folder();
// The cache file of a document (by its full path); "" without a cache folder.
std::string pdf_cache_file_for(const std::string& document);

// The header bytes of a new cache file with the document's path: everything before the first page
// record (empty for a path longer than kPdfCacheMaxPathBytes).
std::vector<uint8_t> pdf_cache_header_bytes(const t_pdf_cache_header& header);

// Checks an open cache file against what the document needs (its own path, page count, width and
// height) and walks its record chain; true with the page ranges when every record lies inside the
// file and holds at least one byte after its end offset. Reads only the header, the path and the
// end offsets.
bool pdf_cache_check(int fd, const t_pdf_cache_header& wanted, std::vector<t_pdf_page_range>& pages);
