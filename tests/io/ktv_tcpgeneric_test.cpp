// The TCP text port's line framing and the OSC packets it makes of a line.
#include "io/ktv_tcpgeneric.h"

#include <gtest/gtest.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <string>
#include <vector>

namespace ktv::test {
namespace {

struct framed {
  std::vector<std::string> lines;
  int too_long = 0;
};

framed frame_chunks(const std::vector<std::string>& chunks, size_t max = 16) {
  framed out;
  ktv_line_framer framer(max);
  const auto line = [&](std::string_view l) { out.lines.emplace_back(l); };
  const auto long_line = [&] { ++out.too_long; };
  for (const std::string& c : chunks) framer.feed(c, line, long_line);
  framer.finish(line, long_line);
  return out;
}

TEST(tcp_line_framer, lines_end_at_lf_whatever_the_segments) {
  const std::string sixteen(16, 'x');
  struct row {
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    int too_long;
  };
  const row rows[] = {
      {{"/ktv/a 1\n/ktv/b 2\n"}, {"/ktv/a 1", "/ktv/b 2"}, 0},  // two lines in one segment
      {{"/ktv/a", " 1\r", "\n"}, {"/ktv/a 1"}, 0},              // one line in three
      {{"a\r\nb"}, {"a", "b"}, 0},                              // the unended last line at close
      {{"a\n\nb\n"}, {"a", "", "b"}, 0},
      {{sixteen + "\r\n"}, {sixteen}, 0},  // the bound itself, CR LF apart
      {{sixteen, "\r", "\n"}, {sixteen}, 0},
      {{sixteen + "y\nok\n"}, {"ok"}, 1},                  // over-long: dropped, the rest kept
      {{sixteen, "yyyyyyyy", "yyyy\n", "ok"}, {"ok"}, 1},  // reported once however it comes
      {{sixteen + "yy"}, {}, 1},
      {{""}, {}, 0},
  };
  for (const row& r : rows) {
    const framed f = frame_chunks(r.chunks);
    EXPECT_EQ(f.lines, r.lines) << r.chunks.front();
    EXPECT_EQ(f.too_long, r.too_long) << r.chunks.front();
  }
}

// "address type:value type:value ..." of the packet's one message.
std::string describe(const std::vector<char>& packet) {
  osc::ReceivedPacket p(packet.data(), static_cast<osc::osc_bundle_element_size_t>(packet.size()));
  if (!p.IsBundle()) return "not a bundle";
  osc::ReceivedBundle b(p);
  if (b.ElementCount() != 1) return "elements " + std::to_string(b.ElementCount());
  osc::ReceivedMessage m(*b.ElementsBegin());
  std::string text = m.AddressPattern();
  for (auto it = m.ArgumentsBegin(); it != m.ArgumentsEnd(); ++it) {
    text += " ";
    text += it->TypeTag();
    text += ":";
    if (it->IsDouble()) text += std::to_string(it->AsDouble());
    if (it->IsInt64()) text += std::to_string(it->AsInt64());
    if (it->IsString()) text += it->AsString();
  }
  return text + " @" + std::to_string(b.TimeTag());
}

TEST(tcp_text_packets, tokens_become_doubles_integers_and_strings) {
  struct row {
    const char* line;
    const char* message;  // empty: ignored
  };
  const row rows[] = {
      {"/ktv/x 0.5 2i on\r", "/ktv/x d:0.500000 h:2 s:on @77"},
      {"/ktv/x -3 -3i i 12d34 abc", "/ktv/x d:-3.000000 h:-3 s:i d:12.000000 s:abc @77"},
      {"  /ktv/x\t5  1e3 nan", "/ktv/x d:5.000000 d:1000.000000 s:nan @77"},
      {"/ktv/x 99999999999999999999i", "/ktv/x s:99999999999999999999i @77"},
      {"hello /ktv/x 1", ""},
      {"/ktvx 1", ""},
      {"", ""},
  };
  for (const row& r : rows) {
    std::vector<char> packet;
    bool ignored = false;
    ASSERT_TRUE(tcpgeneric_build_packet(r.line, 77, 8192, packet, ignored)) << r.line;
    if (*r.message == 0) {
      EXPECT_TRUE(ignored) << r.line;
      EXPECT_TRUE(packet.empty());
    } else {
      EXPECT_FALSE(ignored) << r.line;
      EXPECT_EQ(describe(packet), r.message);
    }
  }
  // A line that does not fit the packet size is refused, not cut.
  std::vector<char> packet;
  bool ignored = false;
  EXPECT_FALSE(tcpgeneric_build_packet("/ktv/x " + std::string(200, 'w'), 1, 128, packet, ignored));
  EXPECT_TRUE(packet.empty());
}

}  // namespace
}  // namespace ktv::test
