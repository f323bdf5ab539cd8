#pragma once
// A stand-in IO device for the benchmarks ("a/b" key texts) and scripted lines made for it.

#include "io/ktv_iobase.h"

#include <tinyxml.h>

#include <functional>
#include <string>

struct bench_device : ktv_iobase {
  bench_device() : ktv_iobase("midi", 3) {}
  std::string get_display_name() override { return "Midi"; }
  std::string key_to_text(int32_t a, int32_t b) override { return std::to_string(a) + "/" + std::to_string(b); }
  void text_to_key(const std::string&, int32_t&, int32_t&) override {}
};

// count lines on keys 0/0 .. 0/count-1 to "/ktv/javascript", line i with the script of i; the
// device's table is rebuilt.
inline void bench_set_scripted_lines(ktv_iobase& device, int count, const std::function<std::string(int)>& script) {
  TiXmlElement element("copycontainer");
  for (int i = 0; i < count; ++i) {
    TiXmlElement line("iomapline");
    line.SetAttribute("keyA", 0);
    line.SetAttribute("keyB", i);
    line.SetAttribute("receiver", "/ktv/javascript");
    line.SetAttribute("type", 1);
    line.SetAttribute("script", iobase_script_encode(script(i)).c_str());
    element.InsertEndChild(line);
  }
  iobase_set_mappings_xml(&device, element);
  iobase_rebuild_mappings(&device);
}
