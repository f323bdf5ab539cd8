// Writes the seed files of the fuzz targets that the program itself makes: documents loaded from
// small texts and saved again by their own writers, a show archive, frame-cache chunks, the track
// state blob, file-information records and mapping scripts. scripts/make-fuzz-seeds.sh runs it and
// adds what ffmpeg makes (HAP movies and frames, pictures).
//
// Usage: ktv_fuzz_seeds CORPUS_FOLDER

#include "fuzz_support.h"

#include "compositing/trackmanager_test_support.h"
#include "core/ktv_file_io.h"
#include "editor/ktv_fileinfo.h"
#include "editor/ktv_showarchive.h"
#include "io/io_test_support.h"
#include "io/ktv_iobase.h"
#include "io/ktv_osc.h"
#include "mapping/ktv_keystone2.h"
#include "mapping/mapping_test_support.h"
#include "playlist/playlist_test_support.h"
#include "media/ktv_framecache_file.h"
#include "media/ktv_framecache_writer.h"
#include "media/ktv_memcachefile.h"
#include "media/ktv_pooledmedia.h"
#include "output/ktv_set_impl.h"
#include "playlist/items/ktv_playlistitem_types.h"
#include "playlist/ktv_playlist.h"
#include "playlist/ktv_playlistcontainer.h"
#include "playlist/ktv_playlistcuecomment.h"
#include "preload/ktv_preloadbank.h"
#include "support/ktv_config_fixture.h"

#include <tinyxml.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

namespace {

namespace fs = std::filesystem;
std::string g_corpus;

void put(const std::string& target, const std::string& name, const std::string& bytes) {
  const fs::path path = fs::path(g_corpus) / target / name;
  fs::create_directories(path.parent_path());
  if (!ktv::write_file_atomically(path.string(), bytes)) {
    std::cerr << "cannot write " << path << "\n";
    std::exit(1);
  }
}
// A file the program wrote, as a seed.
void put_file(const std::string& target, const std::string& name, const std::string& written) {
  const auto bytes = ktv::read_whole_file(written);
  if (!bytes) {
    std::cerr << "the program wrote no " << written << "\n";
    std::exit(1);
  }
  put(target, name, *bytes);
}
std::string temp(const std::string& name) { return ktv::fuzz::sandbox() + "/seeds/" + name; }
std::string temp_with(const std::string& name, const std::string& text) {
  const std::string path = temp(name);
  fs::create_directories(fs::path(path).parent_path());
  ktv::write_file_atomically(path, text);
  return path;
}

// Messages and a bundle as controllers send them: values of every type tag to a fader, the "info"
// request, the special addresses, and the track state blob.
void osc_packets(const std::string& blob) {
  char buffer[8192];
  const auto message = [&](const std::string& name, auto&& write) {
    osc::OutboundPacketStream p(buffer, sizeof buffer);
    write(p);
    put("osc_packet", name, std::string(p.Data(), p.Size()));
  };
  message("float", [](auto& p) { p << osc::BeginMessage("/ktv/test/fader") << 0.25f << osc::EndMessage; });
  message("int_and_double", [](auto& p) {
    p << osc::BeginMessage("/ktv/test/fader") << osc::int32(1) << 0.5 << osc::int64(2) << osc::EndMessage;
  });
  message("info", [](auto& p) {
    p << osc::BeginMessage("/ktv/test/fader") << "MSGID12"
      << "info" << osc::EndMessage;
  });
  message("bundle", [](auto& p) {
    p << osc::BeginBundleImmediate << osc::BeginMessage("/ktv/test/button") << 1.0f << osc::EndMessage
      << osc::BeginBundle(5) << osc::BeginMessage("/ktv/layer1/opacity") << "set" << 0.5f << osc::EndMessage
      << osc::EndBundle << osc::EndBundle;
  });
  message("simulate", [](auto& p) {
    p << osc::BeginMessage("/ktv/io/simulate") << "keyboard (f5) 1, midi 1/2 0.5" << osc::EndMessage;
  });
  message("master", [](auto& p) {
    p << osc::BeginMessage("/ktv/master") << "load_showfile"
      << "x.ktv" << osc::EndMessage;
  });
  message("universe_ping", [](auto& p) { p << osc::BeginMessage("/ktv/universe/ping") << osc::EndMessage; });
  message("broadcast", [](auto& p) {
    p << osc::BeginMessage("/ktv/broadcast") << "/ktv/test/fader" << 0.5f << 0.1 << 1.0f << osc::EndMessage;
  });
  message("track_state", [&](auto& p) {
    p << osc::BeginMessage("/ktv/trackmanager")
      << osc::Blob(blob.data(), static_cast<osc::osc_bundle_element_size_t>(blob.size())) << osc::EndMessage;
  });
}

template <class Fixture>
using world = ktv::fuzz::fixture_instance<Fixture>;
struct tracks_world : world<ktv::test::trackmanager_test> {
  using trackmanager_test::make;
};

// A set of two patches, each making one layer, loaded and saved again; and its patch alone as the
// active track's state blob.
void set_and_track_state() {
  tracks_world w;
  w.make(2);
  ktv_set_impl set;
  g_set = &set;
  const std::string patch =
      "<LumerantaPatch_V2_0 load_patch_indexed=\"1\" title=\"Intro\"><Track>"
      "<Layer positioninstack=\"0\"/></Track></LumerantaPatch_V2_0>";
  const std::string text = "<LumerantaSet_V2_0><Environment><Tracks/><Render/></Environment>" + patch +
                           "<LumerantaPatch_V2_0 title=\"Two\"><Track><Layer positioninstack=\"1\"/></Track>"
                           "</LumerantaPatch_V2_0></LumerantaSet_V2_0>";
  if (!set.open_path(temp_with("in.kqs", text))) std::exit(1);
  set.save_path(temp("set.kqs"));
  put_file("set_file", "two_patches.kqs", temp("set.kqs"));
  TiXmlElement track("Track");
  osc_track_state().write(track);
  put("track_state", "active_track", osc_track_state_blob(track));
  g_widgetregistry->delete_pending();
  osc_packets(osc_track_state_blob(track));
  g_set = nullptr;
}

void playlist() {
  world<ktv::test::playlist_test> w;
  playlistitem_register_class(PLAYLISTITEM_FADE, {});
  playlistitem_register_class(PLAYLISTITEM_TRIGGER, {});
  {
    ktv_playlist list;
    ktv_playlistcontainer& grid = *list.active_grid();
    int32_t row = 0;
    for (const int32_t type : {PLAYLISTITEM_TRIGGER, PLAYLISTITEM_FADE, PLAYLISTITEM_ADVANCE, PLAYLISTITEM_COND_TIME,
                               PLAYLISTITEM_GOTO_START, PLAYLISTITEM_RESET_COUNTER, PLAYLISTITEM_CLEAR}) {
      grid.create_item({row % 3, row}, type);
      ++row;
    }
    grid.get_cue_comment_cell(0)->set_text("Intro");
    list.save_to_file(temp("a.ktvplaylist"));
    put_file("playlist_file", "cues.ktvplaylist", temp("a.ktvplaylist"));
  }
  g_widgetregistry->delete_pending();
}

void preloads() {
  tracks_world w;
  w.make(2);
  ktv_preloadbank bank;
  const std::string text =
      "<lumeranta_preload_file version=\"5006\"><clipdescription place=\"0\"/>"
      "<clipdescription place=\"3\"/><tabs><first_tab/></tabs></lumeranta_preload_file>";
  bank.load_preload_file(temp_with("in.ktvpreload", text));
  bank.save_preload_file(temp("a.ktvpreload"));
  put_file("preload_file", "places.ktvpreload", temp("a.ktvpreload"));
}

void keystone() {
  world<ktv::test::mapping_test> w;
  ktv_keystone2 surface;
  const std::string text =
      "<LumerantaKeystone2File Version=\"5006\">"
      "<Keystone2Element keystone_element_name=\"A\"/>"
      "<Keystone2Element keystone_element_name=\"B\"/>"
      "<Bitmask/><AnimationController/></LumerantaKeystone2File>";
  surface.load_from_path(temp_with("in.ktvkeystone2", text));
  surface.save_to_path(temp("a.ktvkeystone2"));
  put_file("keystone_file", "two_elements.ktvkeystone2", temp("a.ktvkeystone2"));
}

// Mapping lines with a script, saved by the device; the script alone for the decoder.
void io() {
  struct w_t : world<ktv::test::io_test> {
    using io_test::set_lines;
  } w;
  ktv::test::test_device device;
  const std::string script = iobase_script_encode("if (value > 0.5) { trigger(); }");
  put("mapping_script", "script", script);
  put("mapping_script", "long_script", iobase_script_encode(std::string(300, 'x') + "// repeated text"));
  w.set_lines(device,
              "<iomapline keyA=\"1\" keyB=\"2\" type=\"1\" receiver=\"/ktv/test/fader\"/>"
              "<iomapline keyA=\"1\" keyB=\"3\" type=\"3\" delta=\"0.1\" time=\"200\" receiver=\"/ktv/test/fader\" "
              "script=\"" +
                  script + "\"/>");
  device.save_file(temp("a.midimappings"));
  put_file("io_mappings", "two_lines.midimappings", temp("a.midimappings"));
}

// An archive of every kind of member the editor reads, made by the archive writer, and archives the
// reader keeps a member of or refuses.
void archive() {
  world<ktv::test::config_test> w;
  std::vector<t_show_archive_member> members;
  for (const char* name : kShowArchiveDocumentEntries)
    members.push_back({name, "<doc>" + std::string(name) + "</doc>\n"});
  members.push_back({kShowArchiveConfigEntry,
                     "<?xml version=\"1.0\"?><ktv_config><windows><misc track_count=\"2\"/>"
                     "</windows></ktv_config>\n"});
  std::string error;
  if (!show_archive_write(temp("a.ktv"), show_archive_member_sources(members), error)) {
    std::cerr << error << "\n";
    std::exit(1);
  }
  put_file("show_archive", "every_member.ktv", temp("a.ktv"));
  members.resize(1);
  show_archive_write(temp("b.ktv"), show_archive_member_sources(members), error);
  put_file("show_archive", "one_member.ktv", temp("b.ktv"));
  // A member in a subfolder, kept as it is; the same archive with an end record that counts one
  // member fewer than its directory holds; an end record alone.
  members.push_back({"later/extra.bin", std::string("\x00\x01 extra", 8)});
  show_archive_write(temp("c.ktv"), show_archive_member_sources(members), error);
  put_file("show_archive", "subfolder_member.ktv", temp("c.ktv"));
  std::string undercounted = *ktv::read_whole_file(temp("c.ktv"));
  const size_t end = undercounted.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos) std::exit(1);
  undercounted[end + 8] = undercounted[end + 10] = 1;
  put("show_archive", "undercounted_directory.ktv", undercounted);
  put("show_archive", "end_record_alone.ktv", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

// Chunks of the frame-cache target's media (16 x 8, 120 frames): DXT5 and as delivered.
void chunks() {
  world<ktv::test::config_test> w;
  struct folder_t : ktv_cachedpicturefolder {
    int64_t get_frame_timestamp(uint32_t) override { return 0; }
  } media;
  media.set_file_name(ktv::fuzz::sandbox() + "/media/shot_0001.png");
  if (!media.open_media(16, 8, 120, 40.0f, true)) std::exit(1);
  for (const bool lossless : {false, true}) {
    media.set_cache_lossless(lossless);
    ktv_framecache_writer writer(media, 0);
    std::vector<uint8_t> work, packed;
    // Three frames of a gradient: the rest of the chunk's records are what the reader must refuse.
    for (uint32_t i = 0; i < kFramesPerChunk; ++i) {
      std::vector<uint8_t> pixels(16 * 8 * 4);
      for (size_t p = 0; p < pixels.size(); ++p) pixels[p] = static_cast<uint8_t>(p * (i + 1));
      framecache_pack_frame(pixels.data(), pixels.size(), ktv_frame_format::bgra, 16, 8, lossless, 0, work, packed);
      writer.add_record(packed.data(), packed.size());
    }
    std::string error;
    if (!writer.finish(&error)) {
      std::cerr << error << "\n";
      std::exit(1);
    }
    put_file("framecache_chunk", lossless ? "as_delivered.kqc" : "dxt5.kqc", writer.path());
  }
  release_chunk_files_of(&media);
}

// A record with its thumbnail as the browser stores it, packed and unpacked.
void fileinfo() {
  world<ktv::test::config_test> w;
  ktv_fileinfo info;
  info.valid = 1;
  info.pending = 0;
  info.version = kFileInfoVersion;
  info.path = "/media/clip.mov";
  info.modified = 1700000000;
  info.width = 1920;
  info.height = 1080;
  info.fps = 25;
  info.frame_count = 250;
  info.video_codec = "h264";
  info.audio_codec = "aac";
  info.size_text = "12 MB";
  info.thumb_width = info.thumb_height = kThumbnailSize;
  ktv_fileinfo::alloc_pixels(info, kThumbnailBytes);
  const std::string content = fileinfo_cache_content(info);
  uLongf size = compressBound(content.size());
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(content.data()),
           content.size());
  packed.resize(size);
  put("fileinfo_cache", "stored_record", packed);
  ktv_fileinfo header_only = info;
  header_only.pixels.reset();
  header_only.pixel_bytes = 0;
  put("fileinfo_cache", "record_without_pixels", fileinfo_cache_content(header_only));
}

}  // namespace

// The 3D models: an OBJ quad with a normal and a texture coordinate, an SVG of every shape kind
// (the first byte chooses the reader).
void models() {
  put("model_file", "quad.obj.bin",
      std::string(1, '\0') +
          "o cube\nv -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nf 1 2 3 4\nvn 0 0 1\nvt 0 0\nf 1/1/1 2/1/1 3/1/1\n");
  put("model_file", "shapes.svg.bin",
      "\x01<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\"><g transform=\"rotate(10 50 50)\">"
      "<path d=\"M10 10 h80 v80 q-40 20 -80 0 a20 20 0 0 1 0 -40 z\"/><rect x=\"5\" y=\"5\" width=\"20\" height=\"20\" "
      "rx=\"4\"/><circle cx=\"50\" cy=\"50\" r=\"10\"/><polygon points=\"1,1 9,1 5,9\"/></g></svg>");
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: ktv_fuzz_seeds CORPUS_FOLDER\n";
    return 2;
  }
  g_corpus = argv[1];
  ktv::fuzz::start();
  set_and_track_state();
  playlist();
  preloads();
  keystone();
  io();
  archive();
  chunks();
  fileinfo();
  models();
  return 0;
}
