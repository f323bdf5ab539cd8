#pragma once
// The size of a picture whose FreeImage reader cannot read its header without decoding its pixels
// (GIF, DDS, SGI, JPEG 2000, IFF, MNG, WBMP, XBM, PICT, KOALA): read from the file's own header, so
// that a small file claiming a huge picture is refused before its decoder allocates it. Any thread.

#include <cstdint>
#include <string>

// format is FreeImage's (FREE_IMAGE_FORMAT). False when the format is none of those or its header
// cannot be read (the picture is then not opened).
bool read_header_only_size(int format, const std::string& path, uint32_t& width, uint32_t& height);

// Why the file's header cannot be trusted, or empty; asked before any reader opens the file. TGA
// has no magic and its reader trusts the fixed header: a file shorter than that header, its
// identification and colour map, or whose header names no kind of TGA picture, is refused (a
// 17-byte file crashed the reader).
std::string picture_header_refusal(int format, const std::string& path);

// Why the file cannot hold the pixels its header claims, or empty: for the formats that store them
// uncompressed (the binary and plain-text PBM, PGM and PPM), a file too short for them (their
// decoders would fill the whole claimed picture from a file that ends early, slowly and with made-up
// pixels). Counts at least one byte for every sample, so no complete file is refused.
std::string picture_data_refusal(int format, const std::string& path, uint32_t width, uint32_t height);
