// ktv.send_osc on loopback: the packet a script sends, tag by tag, as the peer receives it.
#include "app/ktv_script_model.h"
#include "io/io_test_support.h"
#include "io/ktv_jsheap.h"
#include "io/ktv_osc.h"
#include "support/ktv_loopback.h"

#include <oscpack/osc/OscReceivedElements.h>

#include <optional>

namespace ktv::test {
namespace {

// Fixture that runs a one-line script against a real socket: call() builds the script text, sent()
// runs it and turns the packet that reaches peer_ into text the tests can compare.
class script_osc : public io_test {
 protected:
  void SetUp() override {
    io_test::SetUp();
    config()->set_bool("/osc/", "receive", false);
    script_model_install();
    // The script heap lives only while a device does, so this device must exist before sent() asks
    // for a context.
    keeper_.emplace();
    g_osc = new ktv_osc();
  }
  void TearDown() override {
    delete g_osc;
    g_osc = nullptr;
    keeper_.reset();
    io_test::TearDown();
  }
  // Runs the script (as an entry function would: not while compiling) and reads the message the
  // peer receives: address, tags and values as text.
  std::string sent(const std::string& call) {
    duk_context* ctx = js_new_context();
    const t_js_run run = js_eval(ctx, call, "test");
    js_release_context(ctx);
    if (!run.ok()) return "error " + run.error;
    const std::string packet = peer_.receive(1000);
    if (packet.empty()) return "nothing";
    osc::ReceivedPacket p(packet.data(), static_cast<osc::osc_bundle_element_size_t>(packet.size()));
    // Only the first element of the bundle is read below, so a second message in it would go
    // unnoticed.
    if (!p.IsBundle()) return "no bundle";
    const osc::ReceivedBundle bundle(p);
    const osc::ReceivedMessage m(*bundle.ElementsBegin());
    std::string text = std::string(m.AddressPattern()) + " " + m.TypeTags();
    for (auto it = m.ArgumentsBegin(); it != m.ArgumentsEnd(); ++it) {
      if (it->IsInt32()) text += " " + std::to_string(it->AsInt32Unchecked());
      if (it->IsFloat()) text += " " + std::to_string(it->AsFloatUnchecked());
      if (it->IsString()) text += std::string(" ") + it->AsStringUnchecked();
      if (it->IsBlob()) {
        const void* data = nullptr;
        osc::osc_bundle_element_size_t size = 0;
        it->AsBlobUnchecked(data, size);
        text += " [";
        for (osc::osc_bundle_element_size_t i = 0; i < size; ++i) {
          // The cast to unsigned char keeps bytes above 127 positive: 255 prints as 255, not -1
          // where char is signed.
          text += (i ? "," : "") + std::to_string(static_cast<const unsigned char*>(data)[i]);
        }
        text += "]";
      }
    }
    return text;
  }
  // values is pasted straight after the tag string, so it brings its own leading comma: tags "i"
  // with ", '42'" ends the call in 'i', '42').
  std::string call(const std::string& tags, const std::string& values) {
    return "ktv.send_osc('127.0.0.1', " + std::to_string(peer_.port) + ", '/s/x', '" + tags + "'" + values + ");";
  }
  loopback_socket peer_;
  std::optional<test_device> keeper_;
};

TEST_F(script_osc, each_tag_sends_its_osc_type) {
  struct row {
    std::string tags, values, expected;
  };
  // The script's tags are not OSC's own: d arrives as f and c as s. Blob items are clamped to a
  // byte, so 300 becomes 255 and -5 becomes 0.
  const row rows[] = {
      {"i", ", '42'", "/s/x i 42"},
      {"i", ", 7", "/s/x i 0"},  // the number itself is no text: 0
      {"d", ", '0.25x'", "/s/x f 0.250000"},
      {"c", ", 'word'", "/s/x s word"},
      {"b", ", [1, 300, -5]", "/s/x b [1,255,0]"},
      {"icd", ", '-3', 'a b', '2'", "/s/x isf -3 a b 2.000000"},
      {"b", ", [0,1,2,3,4,5,6,7,8,9]", "/s/x b [0,1,2,3,4,5,6,7,8,9]"},
  };
  for (const row& r : rows) EXPECT_EQ(sent(call(r.tags, r.values)), r.expected) << r.tags << r.values;
}

TEST_F(script_osc, a_packet_larger_than_the_buffer_fails_and_sends_nothing) {
  config()->set_int("/osc/sending/", "mtu_size", 256);
  // The 400 characters alone exceed the 256 bytes set above. On a script error sent() returns
  // without reading the socket, so the next line has to check it.
  EXPECT_NE(sent(call("c", ", new Array(400).join('x')")).find("error RangeError"), std::string::npos);
  EXPECT_EQ(peer_.receive(300), "");
  // While a script compiles, nothing is sent.
  duk_context* ctx = js_new_context();
  {
    js_inert_scope inert;
    // The suppressed send must not raise a script error either, hence ok() here and the empty
    // socket below.
    EXPECT_TRUE(js_eval(ctx, call("i", ", '1'"), "t").ok());
  }
  js_release_context(ctx);
  EXPECT_EQ(peer_.receive(300), "");
}

}  // namespace
}  // namespace ktv::test
