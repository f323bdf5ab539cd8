#pragma once
// The one way the program opens a media container with FFmpeg (the decoder, the HAP probe and the
// HAP media). A media path names a local file and nothing else: no network or other protocol, also
// not for resources that a container or playlist refers to, and no protocol prefix taken from the
// name. And no single allocation of FFmpeg's may take more than the memory of the largest picture
// the program opens ("/media/images/" "image_maxbytes_to_open", 512 MiB unless set): a small file
// whose headers claim huge tables or frames is refused instead of answered with gigabytes.
#include <cstddef>
#include <string>

struct AVFormatContext;

// Opens the file into context (allocated here; null again on failure). FFmpeg's result: 0 or a
// negative error code.
int ffmpeg_open_local_file(AVFormatContext*& context, const std::string& path);

// Whether the path's extension is one FFmpeg names for a container it reads or writes (".mp4",
// ".mov", ".mpg", ".ts" ...), in any case. Looks at the name only.
bool ffmpeg_knows_extension(const std::string& path);
