#pragma once
// Conversions between values and texts shared by number fields, time fields, cue items and
// documents: milliseconds and time codes, frame time codes, versions, a few text utilities, HSV
// colours, colour texts and colour elements, and binary blocks packed into XML attributes.
//
// Numbers are read and written with "." as decimal point in every locale. Where a conversion needs
// the engine frame rate it takes engine_framerate() (always within 1..240). Any thread.

#include "core/ktv_col4f.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TiXmlElement;

// Milliseconds as text (the argument is cut to its low 32 bits). mode 0: the decimal number;
// mode 1: units "1h 2m 3s 500ms" (parts that are 0 left out, "0ms" for 0, negative spans with a
// leading "-"); mode 2: the time code "01:02:03:15" (hours, minutes, seconds, frames at the engine
// frame rate); any other mode: the empty text.
std::string format_time_ms(int64_t ms, int mode);
// Reads "hh:mm:ss:ff" (exactly four ":" parts, frames at the engine frame rate) or numbers with the
// units h, m, s and ms ("1h 30m", "1.5s", "250 ms"); a number without a unit counts as milliseconds.
int32_t parse_time_ms(std::string_view text);
// "h:m:s" (missing parts 0, further parts ignored) as milliseconds.
int64_t parse_hms_ms(std::string_view text);

// A frame number as "HH:MM:SS:FF" for frames of frame_ms milliseconds; empty when frame_ms is 0.
std::string format_frame_timecode(int32_t frame, float frame_ms);
// Reads "[[[[dd:]hh:]mm:]ss:]ff" into a frame number for frames of frame_ms milliseconds; 0 for the
// empty text; -1 for anything else than digits and ":", for more than five fields, for a frame
// duration that is not positive and for a result beyond 32 bits.
int32_t parse_frame_timecode(std::string_view text, float frame_ms);

// Compares "a.b.c" version texts: -1 when the first is newer, 1 when it is older, 0 when equal or
// when either is not three dot-separated parts (then "Ill formatted tokens" is reported).
int compare_versions(std::string_view first, std::string_view second);

// The text up to (not including) its n-th line break; the whole text when it has fewer; for n below
// 2 the text up to the first line break.
std::string first_lines(std::string_view text, int n);

// The text with the characters that HTML gives a meaning (& < > " ') written as entities, so that
// no name or comment can change a printed page's markup, in text or in an attribute's value.
std::string html_escaped(std::string_view text);

// A three-way comparator for sorting names regardless of case: 0 for equal texts, -1 or 1
// otherwise. Texts that differ only in case are ordered by their exact bytes, so the result is a
// consistent order (a < b exactly when b > a).
int compare_strings_nocase(std::string_view first, std::string_view second);

// MurmurHash2 with seed 0 over the text's bytes.
uint32_t murmur_hash2_string(std::string_view text);

// HSV (hue in degrees, any value: it is taken modulo 360) to RGB.
void hsv_to_rgb(double hue, double saturation, double value, double& r, double& g, double& b);
void rgb_to_hsv(double r, double g, double b, double& hue, double& saturation, double& value);

// "r g b a", six decimals each: "1.000000 0.500000 0.000000 1.000000".
std::string col4f_to_string(const t_col4f& colour);
// Sets r, g, b, a from the first four blank-separated parts; a part that is not a number keeps its
// component. Returns the colour.
t_col4f col4f_from_string(t_col4f colour, std::string_view text);
void col4f_parse_text(t_col4f& colour, std::string_view text);
// Appends a child "color" with the real-number attributes "r", "g", "b" and "a".
void col4f_write_xml(const t_col4f& colour, TiXmlElement& parent);
// Reads "r", "g", "b", "a" of a "color" element; missing or unreadable ones keep their component.
void col4f_read_xml(t_col4f& colour, const TiXmlElement& color);

// Stores n bytes as the attribute: LZF-compressed, then Base64. Every block is stored, also one that
// does not compress. False (attribute unchanged) only when n does not fit into 32 bits.
bool xml_write_lzf_base64(size_t n, const void* bytes, const char* attribute, TiXmlElement& element);
// Decodes the attribute into at most n bytes of destination; a shorter block leaves the rest of the
// destination untouched. A missing, empty or damaged attribute, or a block larger than n, writes
// nothing and gives false.
bool xml_read_lzf_base64(size_t n, void* destination, const char* attribute, const TiXmlElement& element);
// The same, answering how many bytes were written (0 when nothing was).
size_t xml_read_lzf_base64_count(size_t n, void* destination, const char* attribute, const TiXmlElement& element);
