#pragma once
// Recognising HAP movies: the codec tag of the first video stream decides the texture formats,
// the decode path and whether the file is taken at all; and the frames a HAP media decodes ahead
// of a user.
//
// Tags, exactly and case-sensitive: "Hap1" DXT1, "Hap5" DXT5, "HapY" scaled YCoCg in DXT5 (HAP Q),
// "HapM" HAP Q plus an RGTC1 alpha plane, "Hap7" BPTC, the last only where the driver has
// GL_ARB_texture_compression_bptc. Any other tag beginning with "Hap" is logged as unknown.

#include <cstdint>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVPacket;

// The HAP texture format code expected for texture 0 of a tag (1 for scaled YCoCg); 0 when unknown.
unsigned int hap_texture_format_of_tag(const std::string& tag);
// The GL internal format of a user texture of a tag ("HapM" decodes to RGBA8); 0 when unknown.
unsigned int gl_format_of_tag(const std::string& tag);
// Whether a tag is played, given whether the driver has BPTC; an unknown "Hap" tag logs
// "ME018: HAP unknown codec:" and the tag. Once BPTC is found missing, "Hap7" stays refused.
bool hap_tag_accepted(const std::string& tag, bool bptc_supported);
// Whether the current GL context has BPTC textures (false without a context).
bool hap_bptc_supported();

// Opens the path into context and finds its first video and audio streams and the video codec
// tag; true when the tag is accepted.
bool basic_hap_check(const std::string& path, AVFormatContext*& context, int& video_stream, int& audio_stream,
                     std::string& tag);
// True when the media cache makes a HAP media of the file: an accepted tag whose first frame fits
// the stream's size (hap_frame_fits) and decodes.
bool hap_probe(const std::string& path);

// The largest texture side the GPU takes (the media cache's, else the current context's, else
// kHapDefaultTextureLimit).
constexpr int kHapDefaultTextureLimit = 16384;
int hap_texture_size_limit();
// The bytes texture index (0, or 1 the alpha plane of "HapM") of a frame of width x height holds.
int64_t hap_texture_bytes_of_tag(const std::string& tag, unsigned int index, int width, int height);
// Whether a frame suits a stream of the tag and size: both sides within the texture limit, and each
// texture of the frame, by its own section headers, exactly as large as that size needs. why says
// what does not fit.
bool hap_frame_fits(const void* frame, size_t length, const std::string& tag, int width, int height, std::string& why);
// Reads packets until one of the video stream arrives (the others are released); false at the end.
bool hap_read_video_packet(AVFormatContext* context, int video_stream, AVPacket* packet);

// The frames to decode ahead of a user at frame, moving at speed: from frame in steps of
// (frame_ms / output_ms) x speed, clamped to -1 .. 1, while prefetch_count x factor exceeds the
// distance, at most 60, each wrapped into the media's frames.
std::vector<uint32_t> hap_prefetch_window(uint32_t frame, double speed, double factor, float frame_ms,
                                          uint32_t frame_count, int prefetch_count, double output_ms);
