#pragma once
// The size of a picture whose FreeImage reader cannot read its header without decoding its pixels
// (GIF, DDS, SGI, JPEG 2000, IFF, MNG, WBMP, XBM, PICT, KOALA): read from the file's own header, so
// that a small file claiming a huge picture is refused before its decoder allocates it. Any thread.

#include <cstdint>
#include <string>

// format is FreeImage's (FREE_IMAGE_FORMAT). False when the format is none of those or its header
// cannot be read (the picture is then not opened).
bool read_header_only_size(int format, const std::string& path, uint32_t& width, uint32_t& height);

// True when the file is too short to hold the pixels its header claims, for the formats that store
// them uncompressed (the binary and plain-text PBM, PGM and PPM): their decoders would fill the whole
// claimed picture from a file that ends early, slowly and with made-up pixels. Counts at least one
// byte for every sample, so no complete file is refused. Also true for a TGA file shorter than its
// fixed header, identification and colour map, or whose header names no kind of TGA picture (its
// reader trusts them).
bool picture_data_short(int format, const std::string& path, uint32_t width, uint32_t height);
