/*
 * Turns a document's path into a cache file name, builds the header that goes before the page
 * records, and later decides whether an existing file still fits the document. The check compares
 * the header with the wanted values first and follows the chain of end offsets only after that.
 * Different paths can lead to the same file name, so the path stored inside the file has the last
 * word. Writing and checking share one pair of integer helpers and therefore the same byte order.
 */
#include "media/ktv_pdf_cache.h"

#include "core/ktv_configuration.h"
#include "core/ktv_folders.h"

#include <wx/datetime.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// Works on the unsigned form so that negative values shift cleanly: 5006 (0x138E) is stored as 8E
// 13 00 00. The caller must have sized the vector to at least at + 4.
void put_int32(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

int32_t get_int32(const uint8_t* bytes) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return static_cast<int32_t>(v);
}

// File names stay below the file system's limit: a long key keeps its start and gets a hash.
std::string short_key(const std::string& key) {
  // A longer key becomes 200 characters, an underscore and 16 hex digits, 217 in all; the 14
  // characters of the file suffix make it 231. The hash covers the whole key, so keys with the
  // same first 200 characters still get different names unless their hashes collide.
  constexpr size_t kLimit = 200;
  if (key.size() <= kLimit) return key;
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : key) hash = (hash ^ c) * 1099511628211ull;
  char tail[24];
  std::snprintf(tail, sizeof tail, "_%016llx", static_cast<unsigned long long>(hash));
  return key.substr(0, kLimit) + tail;
}

}  // namespace

std::string pdf_cache_folder() { return user_local_data_subdir("ktv_pdfcache"); }

std::string pdf_cache_file_for(const std::string& document) {
  const std::string folder = pdf_cache_folder();
  if (folder.empty()) return {};
  return folder + short_key(ktv_configuration::config_key_from_text(document)) + ".ktv_pdf_cache";
}

std::vector<uint8_t> pdf_cache_header_bytes(const t_pdf_cache_header& header) {
  const size_t n = header.document.size();
  if (n > kPdfCacheMaxPathBytes) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(kPdfCacheDocumentBlock) + 4 + n, 0);
  std::memcpy(bytes.data(), "lumeranta", 9);
  put_int32(bytes, 40, 7);
  put_int32(bytes, 44, 5006);
  put_int32(bytes, 48, static_cast<int32_t>(wxDateTime::TimeZone(wxDateTime::Local).GetOffset()));
  std::memcpy(bytes.data() + 564, "ktv5", 4);
  // The buffer ends where the first page record begins, so its size is that record's offset: a
  // path of 20 bytes gives 589 + 4 + 20 = 613.
  put_int32(bytes, 568, static_cast<int32_t>(bytes.size()));
  put_int32(bytes, 572, header.page_count);
  put_int32(bytes, 576, header.width);
  put_int32(bytes, 580, header.height);
  put_int32(bytes, 584, header.dpi);
  put_int32(bytes, static_cast<size_t>(kPdfCacheDocumentBlock), static_cast<int32_t>(n));
  std::memcpy(bytes.data() + kPdfCacheDocumentBlock + 4, header.document.data(), n);
  return bytes;
}

bool pdf_cache_check(int fd, const t_pdf_cache_header& wanted, std::vector<t_pdf_page_range>& pages) {
  // Cleared here and filled only after the last record has passed, so a failed check leaves no
  // ranges behind.
  pages.clear();
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return false;
  const int64_t size = st.st_size;
  // Reads exactly n bytes at the offset.
  const auto read_at = [fd](int64_t offset, void* out, size_t n) {
    return ::pread(fd, out, n, static_cast<off_t>(offset)) == static_cast<ssize_t>(n);
  };
  uint8_t header[kPdfCacheHeaderBytes + 1 + 4];
  if (size <= kPdfCacheDocumentBlock + 4 + 2 || !read_at(0, header, sizeof header)) return false;
  if (std::memcmp(header + 564, "ktv5", 4) != 0) return false;
  if (get_int32(header + 572) != wanted.page_count || get_int32(header + 576) != wanted.width ||
      get_int32(header + 580) != wanted.height)
    return false;
  // The pages are the document's own only when the path inside is its path.
  const size_t n = wanted.document.size();
  if (n > kPdfCacheMaxPathBytes || get_int32(header + kPdfCacheDocumentBlock) != static_cast<int32_t>(n)) return false;
  std::string stored(n, '\0');
  if (!read_at(kPdfCacheDocumentBlock + 4, stored.data(), n) || stored != wanted.document) return false;
  int64_t offset = get_int32(header + 568);
  if (offset != kPdfCacheDocumentBlock + 4 + static_cast<int64_t>(n)) return false;
  std::vector<t_pdf_page_range> walked;
  walked.reserve(static_cast<size_t>(wanted.page_count));
  for (int32_t i = 0; i < wanted.page_count; ++i) {
    uint8_t end_bytes[4];
    if (offset + 4 > size || !read_at(offset, end_bytes, 4)) return false;
    // Taken as unsigned, so an end offset beyond 2 GiB stays positive; the bytes 00 00 00 80 mean
    // 2147483648. Each accepted end lies past the previous one, so the walk moves forward only.
    const auto end = static_cast<int64_t>(static_cast<uint32_t>(get_int32(end_bytes)));
    // A record must hold at least one packed byte and end inside the file.
    if (end <= offset + 4 || end > size) return false;
    walked.push_back({offset + 4, end});
    offset = end;
  }
  pages = std::move(walked);
  return true;
}
