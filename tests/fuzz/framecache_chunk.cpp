// A frame-cache chunk file (".kqc") as the cache reader maps it: the header and every frame record
// checked against the file, the frames bound to the media, then each frame unpacked as a texture
// upload unpacks it. The media is the frame-cache tests' picture folder: 16 x 8 pixels, 120 frames.

#include "fuzz_support.h"

#include "core/ktv_configuration.h"
#include "media/ktv_cachedmediaframe.h"
#include "media/ktv_framecache_file.h"
#include "media/ktv_memcachefile.h"
#include "media/ktv_pooledmedia.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

// A picture folder whose frames are older than every chunk.
class test_folder : public ktv_cachedpicturefolder {
 public:
  int64_t get_frame_timestamp(uint32_t) override { return 0; }
};

ktv_singleton_ref<ktv_configuration>* g_config = nullptr;  // kept until the process ends
test_folder* g_media = nullptr;                            // kept until the process ends
std::string g_chunk;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ktv::fuzz::start();
  g_config = new ktv_singleton_ref<ktv_configuration>;
  g_media = new test_folder;
  g_media->set_file_name(ktv::fuzz::sandbox() + "/media/shot_0001.png");
  if (!g_media->open_media(16, 8, 120, 40.0f, true)) std::abort();
  g_chunk = cachefile_chunk_path(*g_media, 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Both ways of reading a chunk: mapped, and read into memory.
  for (const bool mapped : {true, false}) {
    (*g_config)->set_bool("/performance/", "checkbox_optimize_ssd", mapped);
    {
      std::FILE* out = std::fopen(g_chunk.c_str(), "wb");
      if (!out) std::abort();
      std::fwrite(data, 1, size, out);
      std::fclose(out);
    }
    if (framecache_read_chunk(g_media, 0) == t_chunk_read::loaded) {
      std::vector<uint8_t> pixels(16 * 8 * 4);
      for (uint32_t i = 0; i < kFramesPerChunk; ++i) {
        if (ktv_cachedmediaframe* frame = g_media->get_frame(i); frame && frame->has_data())
          frame->copy_pixels(pixels.data(), pixels.size());
      }
    }
    release_chunk_files_of(g_media);
  }
  return 0;
}
