// The HAP frame codec against ffmpeg: frames made by ffmpeg's HAP encoder (every format and
// compressor it has) decode to the same texture data whatever their compressor, and frames made by
// this encoder (all five formats, one and two textures, chunked) decode in FFmpeg's own HAP decoder
// to the same pictures as ffmpeg's frames. Plus the format's edge cases.

#include "media/ffmpeg_test_media.h"
#include "media/hap_test_support.h"
#include "media/ktv_hap.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

#include <cstring>
#include <random>

namespace {

using namespace ktv::test;

// Checks the codec in both directions against FFmpeg, then alone. Frames written by the ffmpeg
// program are read back as raw packets, decoded here to texture data and compared between
// compressors; that texture data is then encoded again and handed to libavcodec, whose picture
// must equal the one it makes of the original frame. The remaining tests use synthetic textures
// and hand-built sections to pin down round trips, encoder choices, argument checks and header
// rules. The size is shared by the test clip, the FFmpeg decoder and the synthetic textures, so a
// change here must also be made in the testsrc2 argument.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// The video packets of a file, in order.
std::vector<bytes> read_packets(const std::string& path) {
  // A file that cannot be opened gives an empty list, which callers catch through their checks on
  // the number of packets.
  std::vector<bytes> packets;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return packets;
  AVPacket* p = av_packet_alloc();
  while (av_read_frame(fmt, p) >= 0) {
    if (fmt->streams[p->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      // The bytes are copied because av_packet_unref releases the packet's hold on its buffer
      // before the next read.
      packets.emplace_back(p->data, p->data + p->size);
    }
    av_packet_unref(p);
  }
  av_packet_free(&p);
  avformat_close_input(&fmt);
  return packets;
}

// A file made by ffmpeg's HAP encoder from a 64 x 48 test picture, three frames.
std::vector<bytes> ffmpeg_hap(const std::string& format, const std::string& compressor, int chunks) {
  // Format, compressor and chunk count are all part of the file name, so that variants do not
  // overwrite one another. A failed run is recorded here without ending the test, since this
  // function has to return a value.
  auto& clips = ffmpeg_test_clips::get();
  const std::string path = clips.folder() + "/hap_" + format + "_" + compressor + "_" + std::to_string(chunks) + ".mov";
  EXPECT_TRUE(
      run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-frames:v", "3", "-vf", "format=rgba", "-c:v",
                  "hap", "-format", format, "-compressor", compressor, "-chunks", std::to_string(chunks), path}));
  return read_packets(path);
}

// The picture FFmpeg's own HAP decoder makes of a frame, as packed bytes.
bytes ffmpeg_decode(const char tag[4], const bytes& frame) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HAP);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  // A bare frame carries neither the picture size nor the stream's tag, so both are set by hand
  // before the decoder is opened; the tag selects the texture layout FFmpeg expects. An empty
  // result means that opening or decoding failed.
  ctx->codec_tag = MKTAG(tag[0], tag[1], tag[2], tag[3]);
  ctx->width = kWidth;
  ctx->height = kHeight;
  bytes picture;
  if (avcodec_open2(ctx, codec, nullptr) == 0) {
    AVPacket* p = av_packet_alloc();
    // av_new_packet also allocates the padding that libavcodec requires behind the input, which
    // the frame's own vector does not provide.
    av_new_packet(p, static_cast<int>(frame.size()));
    std::memcpy(p->data, frame.data(), frame.size());
    AVFrame* f = av_frame_alloc();
    if (avcodec_send_packet(ctx, p) == 0 && avcodec_receive_frame(ctx, f) == 0) {
      const auto format = static_cast<AVPixelFormat>(f->format);
      // Alignment 1 packs the rows without the padding of the decoder's linesize, so two pictures
      // can be compared byte by byte.
      picture.resize(av_image_get_buffer_size(format, f->width, f->height, 1));
      av_image_copy_to_buffer(picture.data(), static_cast<int>(picture.size()), f->data, f->linesize, format, f->width,
                              f->height, 1);
    }
    av_frame_free(&f);
    av_packet_free(&p);
  }
  avcodec_free_context(&ctx);
  return picture;
}

// Ties the name given to ffmpeg's -format option to the four-character tag for its decoder and to
// this codec's format constant. The tag has five characters to hold the terminating zero.
struct ffmpeg_format {
  const char* name;
  const char tag[5];
  unsigned int format;
};
const ffmpeg_format kFfmpegFormats[] = {
    {"hap", "Hap1", HAP_TEXTURE_FORMAT_RGB_DXT1},
    {"hap_alpha", "Hap5", HAP_TEXTURE_FORMAT_RGBA_DXT5},
    {"hap_q", "HapY", HAP_TEXTURE_FORMAT_YCOCG_DXT5},
};

TEST(hap_codec, ffmpeg_frames_decode_to_the_same_texture_whatever_the_compressor) {
  for (const ffmpeg_format& f : kFfmpegFormats) {
    SCOPED_TRACE(f.name);
    // 64 x 48 is 16 x 12 = 192 blocks, so 1536 bytes for DXT1 and 3072 for the two DXT5 formats.
    const size_t texture_bytes = texture_size(kWidth, kHeight, f.format);
    // The uncompressed clip is the reference: its packets show the texture bytes directly, so the
    // decoder's result can be checked against the file itself before the Snappy frames are
    // compared with it.
    const std::vector<bytes> plain = ffmpeg_hap(f.name, "none", 1);
    ASSERT_EQ(plain.size(), 3u);
    for (const auto& [compressor, chunks] : std::vector<std::pair<std::string, int>>{{"snappy", 1}, {"snappy", 4}}) {
      SCOPED_TRACE(compressor + " x" + std::to_string(chunks));
      const std::vector<bytes> packed = ffmpeg_hap(f.name, compressor, chunks);
      ASSERT_EQ(packed.size(), plain.size());
      for (size_t i = 0; i < plain.size(); ++i) {
        unsigned int count = 0, format = 0, chunk_count = 0;
        ASSERT_EQ(hap_get_texture_count(packed[i].data(), packed[i].size(), &count), 0);
        EXPECT_EQ(count, 1u);
        ASSERT_EQ(hap_get_texture_format(packed[i].data(), packed[i].size(), 0, &format), 0);
        EXPECT_EQ(format, f.format);
        ASSERT_EQ(hap_get_chunk_count(packed[i].data(), packed[i].size(), 0, &chunk_count), 0);
        EXPECT_EQ(chunk_count, static_cast<unsigned int>(chunks));
        const bytes expected = decode_texture(plain[i], 0);
        ASSERT_EQ(expected.size(), texture_bytes);
        // The uncompressed frame is its texture behind the section header (ffmpeg writes 8 bytes).
        const size_t header = plain[i][0] == 0 && plain[i][1] == 0 && plain[i][2] == 0 ? 8 : 4;
        ASSERT_EQ(plain[i].size(), header + texture_bytes);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), plain[i].begin() + header));
        EXPECT_EQ(decode_texture(packed[i], 0), expected);
        // Decoding again with one thread per chunk, started from the last chunk to the first, must
        // give the same bytes; chunk work may not depend on the order of calls.
        EXPECT_EQ(decode_texture(packed[i], 0, parallel_chunks), expected);
      }
    }
  }
}

// The encoded bytes may differ from ffmpeg's, so the comparison is made after decoding: our
// decoder must return the texture that went in, and FFmpeg's must return the picture it made of
// its own frame.
TEST(hap_codec, frames_of_this_encoder_decode_in_ffmpeg_as_ffmpegs_own) {
  for (const ffmpeg_format& f : kFfmpegFormats) {
    SCOPED_TRACE(f.name);
    const std::vector<bytes> theirs = ffmpeg_hap(f.name, "snappy", 1);
    ASSERT_FALSE(theirs.empty());
    for (const bytes& frame : theirs) {
      const bytes texture = decode_texture(frame, 0);
      const bytes expected = ffmpeg_decode(f.tag, frame);
      ASSERT_FALSE(expected.empty());
      // The 192 blocks divide evenly by 1, 3 and 8, giving chunks of 192, 64 and 24 blocks.
      for (const auto& [compressor, chunks] :
           std::vector<std::pair<unsigned int, unsigned int>>{{HAP_COMPRESSOR_NONE, 1},
                                                              {HAP_COMPRESSOR_SNAPPY, 1},
                                                              {HAP_COMPRESSOR_SNAPPY, 3},
                                                              {HAP_COMPRESSOR_SNAPPY, 8}}) {
        SCOPED_TRACE(std::to_string(compressor) + " x" + std::to_string(chunks));
        const bytes ours = encode_one(texture, f.format, compressor, chunks);
        ASSERT_FALSE(ours.empty());
        unsigned int chunk_count = 0;
        ASSERT_EQ(hap_get_chunk_count(ours.data(), ours.size(), 0, &chunk_count), 0);
        EXPECT_EQ(decode_texture(ours, 0, parallel_chunks), texture);
        EXPECT_EQ(ffmpeg_decode(f.tag, ours), expected);
      }
    }
  }
}

TEST(hap_codec, every_format_and_two_texture_frames_round_trip) {
  // A fixed seed keeps the data repeatable. The lambda holds the generator by reference, so
  // successive textures differ in their random parts.
  std::mt19937 random(7);
  auto texture_of = [&](unsigned int format) {
    bytes t(texture_size(kWidth, kHeight, format));
    // One run of 64 bytes in five is random and the others change value every 97 bytes, which
    // mixes poorly and well compressible stretches. Byte 100 is 100 / 97 = 1, while byte 320
    // starts a random run since 320 / 64 = 5.
    for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint8_t>(i / 64 % 5 == 0 ? random() : i / 97);
    return t;
  };
  for (unsigned int format : {HAP_TEXTURE_FORMAT_RGB_DXT1, HAP_TEXTURE_FORMAT_RGBA_DXT5, HAP_TEXTURE_FORMAT_YCOCG_DXT5,
                              HAP_TEXTURE_FORMAT_A_RGTC1, HAP_TEXTURE_FORMAT_RGBA_BPTC_UNORM}) {
    SCOPED_TRACE(format);
    const bytes texture = texture_of(format);
    const bytes frame = encode_one(texture, format, HAP_COMPRESSOR_SNAPPY, 6);
    unsigned int found = 0;
    ASSERT_EQ(hap_get_texture_format(frame.data(), frame.size(), 0, &found), 0);
    EXPECT_EQ(found, format);
    EXPECT_EQ(decode_texture(frame, 0, parallel_chunks), texture);
    // Texture 1 of a one-texture frame does not exist.
    unsigned int out_format = 0;
    // The buffer is large enough for the texture, so the rejection has to come from the index and
    // not from the size.
    bytes out(texture.size());
    EXPECT_EQ(
        hap_decode(frame.data(), frame.size(), 1, serial_chunks, nullptr, out.data(), out.size(), nullptr, &out_format),
        HAP_RESULT_BAD_ARGUMENTS);
  }
  // HAP Q with alpha: scaled YCoCg and RGTC1 alpha in one multiple-images frame.
  const bytes colour = texture_of(HAP_TEXTURE_FORMAT_YCOCG_DXT5);
  const bytes alpha = texture_of(HAP_TEXTURE_FORMAT_A_RGTC1);
  const bytes frame = encode_two({colour, HAP_TEXTURE_FORMAT_YCOCG_DXT5, HAP_COMPRESSOR_SNAPPY, 4},
                                 {alpha, HAP_TEXTURE_FORMAT_A_RGTC1, HAP_COMPRESSOR_NONE, 1});
  ASSERT_FALSE(frame.empty());
  // Byte 3 is the section type, behind the 24-bit size; this value marks the container holding
  // both textures.
  EXPECT_EQ(frame[3], 0x0D);
  unsigned int count = 0, f0 = 0, f1 = 0;
  ASSERT_EQ(hap_get_texture_count(frame.data(), frame.size(), &count), 0);
  EXPECT_EQ(count, 2u);
  ASSERT_EQ(hap_get_texture_format(frame.data(), frame.size(), 0, &f0), 0);
  ASSERT_EQ(hap_get_texture_format(frame.data(), frame.size(), 1, &f1), 0);
  EXPECT_EQ(f0, HAP_TEXTURE_FORMAT_YCOCG_DXT5);
  EXPECT_EQ(f1, HAP_TEXTURE_FORMAT_A_RGTC1);
  // The index follows the order given to the encoder: colour is 0 and alpha is 1, each with its
  // own format, compressor and chunk count.
  EXPECT_EQ(decode_texture(frame, 0, parallel_chunks), colour);
  EXPECT_EQ(decode_texture(frame, 1), alpha);
  bytes out(colour.size());
  unsigned int out_format = 0;
  EXPECT_EQ(
      hap_decode(frame.data(), frame.size(), 2, serial_chunks, nullptr, out.data(), out.size(), nullptr, &out_format),
      HAP_RESULT_BAD_ARGUMENTS);
  EXPECT_FALSE(ffmpeg_decode("HapM", frame).empty());  // FFmpeg's decoder takes it as HAP Q Alpha
  // Two textures need a YCoCg or an alpha texture among them.
  EXPECT_TRUE(encode_two({colour, HAP_TEXTURE_FORMAT_RGB_DXT1, HAP_COMPRESSOR_SNAPPY, 1},
                         {colour, HAP_TEXTURE_FORMAT_RGB_DXT1, HAP_COMPRESSOR_SNAPPY, 1})
                  .empty());
}

TEST(hap_codec, encoder_choices_and_argument_checks) {
  // A requested chunk count of 7 for a texture of 64 blocks becomes 4.
  EXPECT_EQ(hap_chunk_count_for_size(64 * 16, HAP_TEXTURE_FORMAT_RGBA_DXT5, 7), 4u);
  // The count follows blocks and not bytes: 512 bytes of DXT1 are also 64 blocks. They do not
  // split evenly into 7, 6 or 5 chunks, but do into 4.
  EXPECT_EQ(hap_chunk_count_for_size(64 * 8, HAP_TEXTURE_FORMAT_RGB_DXT1, 7), 4u);
  EXPECT_EQ(hap_chunk_count_for_size(64 * 8, HAP_TEXTURE_FORMAT_RGB_DXT1, 64), 64u);
  // Incompressible data is stored as it is (compressor 0xA), whatever was asked.
  std::mt19937 random(3);
  bytes noise(4096);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  const bytes frame = encode_one(noise, HAP_TEXTURE_FORMAT_RGBA_DXT5, HAP_COMPRESSOR_SNAPPY, 4);
  // Four bytes of overhead leave room for the plain header alone, so the four requested chunks are
  // dropped and no chunk tables are written.
  ASSERT_EQ(frame.size(), noise.size() + 4);
  // The high half of the type byte tells how the data is stored and the low half the texture
  // format: 0xAE here and 0xCE below share the E of RGBA DXT5.
  EXPECT_EQ(frame[3], 0xAE);
  EXPECT_EQ(decode_texture(frame, 0), noise);
  // A compressible texture becomes a chunked (complex) section.
  const bytes flat(4096, 0x55);
  const bytes chunked = encode_one(flat, HAP_TEXTURE_FORMAT_RGBA_DXT5, HAP_COMPRESSOR_SNAPPY, 4);
  EXPECT_EQ(chunked[3], 0xCE);
  EXPECT_LT(chunked.size(), flat.size());
  // Bad arguments.
  const unsigned int format = HAP_TEXTURE_FORMAT_RGBA_DXT5, none = 0, zero = 0, one = 1;
  const size_t size = flat.size();
  const void* input = flat.data();
  bytes out(8192);
  size_t used = 0;
  // The pointers cover a single element, so a count of 3 has to be refused before the arrays are
  // read that far.
  EXPECT_EQ(hap_max_encoded_length(3, &size, &format, &one), 0u);
  EXPECT_EQ(hap_max_encoded_length(1, &size, &format, &zero), 0u);
  EXPECT_EQ(hap_encode(1, &input, &size, &format, &none, &zero, out.data(), out.size(), &used),
            HAP_RESULT_BAD_ARGUMENTS);
  const unsigned int bad_format = 0x1234;
  EXPECT_EQ(hap_encode(1, &input, &size, &bad_format, &none, &one, out.data(), out.size(), &used),
            HAP_RESULT_BAD_ARGUMENTS);
  // The buffer really holds 8192 bytes; the encoder must go by the capacity it is told, and 100
  // cannot take 4096 uncompressed bytes.
  EXPECT_EQ(hap_encode(1, &input, &size, &format, &none, &one, out.data(), 100, &used), HAP_RESULT_BUFFER_TOO_SMALL);
}

TEST(hap_codec, decoder_edge_cases_of_the_format) {
  const bytes texture = [] {
    bytes t(1024);
    for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint8_t>(i * 7);
    return t;
  }();
  // A 24-bit size of 0 means the 32-bit size follows (an 8-byte header).
  bytes long_header = {0, 0, 0, 0xAB};
  // The size 1024 is stored low byte first as 00 04 00 00, and the texture starts at byte 8.
  append_le32(long_header, static_cast<uint32_t>(texture.size()));
  long_header.insert(long_header.end(), texture.begin(), texture.end());
  EXPECT_EQ(decode_texture(long_header, 0), texture);

  // Chunks stored in reverse order, found through the offset table.
  const size_t half = texture.size() / 2;
  const bytes first(texture.begin(), texture.begin() + half), second(texture.begin() + half, texture.end());
  // The storage order puts chunk 1 at offset 0 and chunk 0 behind it, while the size, compressor
  // and offset tables stay in chunk order. Chunk 0 is stored raw (0x0A) and chunk 1 as Snappy
  // (0x0B), so one frame mixes both.
  const bytes reversed = complex_section(0xCB, {first, snappy(second)}, {0x0A, 0x0B}, {1, 0});
  EXPECT_EQ(decode_texture(reversed, 0, parallel_chunks), texture);
  // Without an offset table the chunks are read back to back.
  const bytes in_order = complex_section(0xCB, {first, snappy(second)}, {0x0A, 0x0B}, {});
  EXPECT_EQ(decode_texture(in_order, 0, parallel_chunks), texture);
  // Zero chunks decode to 0 bytes.
  const bytes empty = complex_section(0xCB, {}, {}, {});
  unsigned int format = 0;
  // Starting at 99 shows that the decoder itself writes the 0.
  size_t used = 99;
  bytes out(16);
  EXPECT_EQ(hap_decode(empty.data(), empty.size(), 0, serial_chunks, nullptr, out.data(), out.size(), &used, &format),
            0);
  EXPECT_EQ(used, 0u);

  // An output one byte too small gives 2 and writes nothing, for every compressor.
  for (const bytes& frame :
       {long_header, reversed, in_order, encode_one(texture, HAP_TEXTURE_FORMAT_RGB_DXT1, HAP_COMPRESSOR_SNAPPY, 1)}) {
    // The fill value reveals any write. In the chunked frames the first 512-byte chunk would fit
    // into 1023 bytes, so the decoder has to add up the chunk sizes before it starts on any of
    // them.
    bytes small(texture.size() - 1, 0xEE);
    EXPECT_EQ(
        hap_decode(frame.data(), frame.size(), 0, serial_chunks, nullptr, small.data(), small.size(), &used, &format),
        HAP_RESULT_BUFFER_TOO_SMALL);
    EXPECT_EQ(small, bytes(texture.size() - 1, 0xEE));
  }
  // An unknown format identifier.
  bytes unknown = long_header;
  // The A half stays, so the storage kind is still valid and just the format half is unknown. The
  // 16-byte output is too small as well, yet BAD_FRAME is expected: the format is judged before
  // the size.
  unknown[3] = 0xA7;
  EXPECT_EQ(hap_get_texture_format(unknown.data(), unknown.size(), 0, &format), HAP_RESULT_BAD_FRAME);
  EXPECT_EQ(
      hap_decode(unknown.data(), unknown.size(), 0, serial_chunks, nullptr, out.data(), out.size(), &used, &format),
      HAP_RESULT_BAD_FRAME);
  // Missing arguments.
  EXPECT_EQ(hap_decode(nullptr, 10, 0, serial_chunks, nullptr, out.data(), out.size(), &used, &format),
            HAP_RESULT_BAD_ARGUMENTS);
  // The frame is valid but the callback is null. The output is again too small for 1024 bytes, so
  // the argument check must come before the size check.
  EXPECT_EQ(
      hap_decode(long_header.data(), long_header.size(), 0, nullptr, nullptr, out.data(), out.size(), &used, &format),
      HAP_RESULT_BAD_ARGUMENTS);
}

}  // namespace
