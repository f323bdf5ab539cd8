/*
 * Gives the show archive tests their inputs: documents held in memory whose text goes to disk
 * inside a doc element, and zip archives built as byte strings. The fixture makes the editor and
 * then links it to the documents, so a test can fill them, run the editor and compare their
 * content afterwards. deflated_zeros() and zip_of_raw_members() work as a pair: the first packs a
 * run of zeros once, and the second can put those packed bytes into several archives without
 * deflating again.
 */
#pragma once
// The show archive tests' fixture: documents that write and read one small XML file each, linked to
// an editor as its show documents, and zip archives made by the toolkit or written member by member
// (for members whose packed bytes are made once and used many times).

#include "controls/control_test_support.h"
#include "core/ktv_file_io.h"
#include "core/ktv_filesaveable.h"
#include "editor/ktv_editor.h"
#include "support/ktv_test_env.h"
#include "support/ktv_observer_scope.h"

#include <wx/mstream.h>
#include <wx/zipstrm.h>
#include <zlib.h>

#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace ktv::test::show_archive {

// A document that writes and reads one small XML file.
struct text_document : ktv_filesaveable {
  text_document(const std::string& key, const std::string& wildcard) : ktv_filesaveable(key, wildcard, key) {}
  bool save_file(const std::string& path) override {
    if (fail_save) return false;
    return ktv::write_file_atomically(path, "<doc>" + content + "</doc>\n");
  }
  // Undoes the fixed wrapping of save_file(): 5 bytes before the content and 7 after it, newline
  // included. A 15-byte file gives substr(5, 3). The size check must come first, since size() - 12
  // would wrap round on a shorter file.
  bool load_file(const std::string& path) override {
    const auto bytes = ktv::read_whole_file(path);
    if (!bytes || bytes->size() < 12) return false;
    // Saving the content "no memory" makes the next load throw instead of returning false; content
    // and loads keep their old values.
    if (bytes->find("<doc>no memory</doc>") == 0) throw std::bad_alloc();
    content = bytes->substr(5, bytes->size() - 12);
    ++loads;
    return true;
  }
  std::string content;
  bool fail_save = false;
  int loads = 0;
};

struct show {
  text_document set{"set", "*.kqs"}, preloads{"preload", "*.ktvpreload"}, playlist{"playlist", "*.ktvplaylist"},
      keystone{"keystone2", "*.ktvkeystone2"}, analyser{"audioanalyzer", "*.audioanalyzer"};
  // The links capture this show's address, so it must neither move nor die while the editor can
  // still call them.
  void link(ktv_editor& editor) {
    editor.links.set_document = [this] { return &set; };
    editor.links.preload_document = [this] { return &preloads; };
    editor.links.playlist_document = [this] { return &playlist; };
    editor.links.keystone_document = [this] { return &keystone; };
    editor.links.audioanalyzer_document = [this] { return &analyser; };
  }
  void fill(const std::string& tag) {
    for (text_document* d : {&set, &preloads, &playlist, &keystone, &analyser}) d->content = tag + d->key_name();
  }
};

// A zip made by the toolkit with the given members.
inline std::string make_zip(const std::vector<std::pair<std::string, std::string>>& members) {
  wxMemoryOutputStream memory;
  {
    wxZipOutputStream zip(memory, -1);
    for (const auto& [name, bytes] : members) {
      // The zip stream takes ownership of the entry, so it is not deleted here.
      zip.PutNextEntry(new wxZipEntry(wxString::FromUTF8(name)));
      zip.Write(bytes.data(), bytes.size());
    }
    // Close() writes the central directory, so memory holds a complete zip only after it.
    zip.Close();
  }
  std::string out(memory.GetSize(), '\0');
  memory.CopyTo(out.data(), out.size());
  return out;
}

// A zip of members written one by one: each member's deflated bytes, its unpacked size and CRC.
struct t_raw_member {
  std::string name;
  std::string packed;  // raw deflate
  uint32_t size = 0;
  uint32_t crc = 0;
};

// The raw deflate form of size zero bytes, with its CRC.
inline t_raw_member deflated_zeros(const std::string& name, uint32_t size) {
  t_raw_member m{name, {}, size, 0};
  const std::string chunk(1u << 20, '\0');
  z_stream z{};
  // Negative window bits select raw deflate without the zlib header and trailer, the form a zip
  // member needs.
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(1u << 16, '\0');
  uLong crc = crc32(0, nullptr, 0);
  for (uint32_t left = size;;) {
    const uint32_t n = std::min<uint32_t>(left, static_cast<uint32_t>(chunk.size()));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), n);
    left -= n;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
    z.avail_in = n;
    // A full output buffer can mean that deflate() holds more, so it is called again until it
    // leaves room.
    do {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
      m.packed.append(out.data(), out.size() - z.avail_out);
    } while (z.avail_out == 0);
    if (left == 0) break;
  }
  deflateEnd(&z);
  m.crc = static_cast<uint32_t>(crc);
  return m;
}

// Sizes, CRCs and packed bytes are written as given, without a check against each other. Offsets
// and sizes are 32-bit and the member count 16-bit, as there are no zip64 records.
inline std::string zip_of_raw_members(const std::vector<t_raw_member>& members) {
  const auto put16 = [](std::string& s, uint32_t v) { s += char(v & 0xFF), s += char(v >> 8 & 0xFF); };
  const auto put32 = [&](std::string& s, uint32_t v) { put16(s, v & 0xFFFF), put16(s, v >> 16); };
  std::string out, directory;
  for (const t_raw_member& m : members) {
    // Taken before the local header is appended, because the directory must point at that header.
    // After a first member named "a" with 10 packed bytes, the second starts at 30 + 1 + 10 = 41.
    const uint32_t at = static_cast<uint32_t>(out.size());
    // The local header and the directory entry share most fields in the same order, so one pass
    // writes both; central adds the fields that only the directory has.
    for (std::string* s : {&out, &directory}) {
      const bool central = s == &directory;
      put32(*s, central ? 0x02014b50 : 0x04034b50);
      if (central) put16(*s, 20);
      put16(*s, 20), put16(*s, 0), put16(*s, 8), put16(*s, 0), put16(*s, 0);
      put32(*s, m.crc), put32(*s, static_cast<uint32_t>(m.packed.size())), put32(*s, m.size);
      put16(*s, static_cast<uint32_t>(m.name.size())), put16(*s, 0);
      if (central) put16(*s, 0), put16(*s, 0), put16(*s, 0), put32(*s, 0), put32(*s, at);
      *s += m.name;
    }
    out += m.packed;
  }
  const uint32_t directory_at = static_cast<uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50), put16(out, 0), put16(out, 0);
  put16(out, static_cast<uint32_t>(members.size())), put16(out, static_cast<uint32_t>(members.size()));
  put32(out, static_cast<uint32_t>(directory.size())), put32(out, directory_at), put16(out, 0);
  return out;
}

class showarchive_test : public ktv::test::control_test {
 protected:
  void SetUp() override {
    control_test::SetUp();
    folder = ktv::test::fresh_folder("archive");
    editor.make();
    docs.link(*editor);
  }
  void TearDown() override {
    // The editor goes before the base fixture is taken down, and while docs, which its links point
    // to, is still alive.
    editor.reset();
    control_test::TearDown();
  }
  std::string folder;
  show docs;
  ktv::test::observed_ptr<ktv_editor, ktv_editor> editor{g_editor};
};

}  // namespace ktv::test::show_archive
