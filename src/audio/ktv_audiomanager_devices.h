#pragma once
// The audio devices as the audio manager keeps them: one record per library device, the input and
// output lists, and the unique names under which the settings remember a choice.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct t_audiomanager_device {
  // The library's device information (latencies in seconds).
  std::string name;  // the library's 8-bit name, kept as it came
  int32_t host_api = 0;
  int32_t max_input_channels = 0;
  int32_t max_output_channels = 0;
  double default_low_input_latency = 0;
  double default_low_output_latency = 0;
  double default_high_input_latency = 0;
  double default_high_output_latency = 0;
  double default_sample_rate = 0;

  int32_t device_index = -1;  // the library's index
  // name + "___KTVINDEX___" + how many devices of the same name came before it (0 for the first).
  std::string unique_name;
  // Positions in the input and output list; 0 for a direction without channels.
  int32_t input_position = 0;
  int32_t output_position = 0;
};

struct t_audiomanager_device_lists {
  std::vector<t_audiomanager_device> inputs;             // devices with input channels, in library order
  std::vector<t_audiomanager_device> outputs;            // devices with output channels, in library order
  std::map<std::string, t_audiomanager_device> by_name;  // unique name -> record with both positions
};

// Builds the lists from the library's devices in index order (each with its device index set). The
// numbering of equal names starts afresh for every enumeration, so one device keeps one unique name
// however often the lists are built in a process.
t_audiomanager_device_lists audiomanager_build_device_lists(const std::vector<t_audiomanager_device>& devices);

// A device name as UTF-8: the name itself when it is valid UTF-8, else its bytes read as Latin-1.
std::string audiomanager_device_name_utf8(std::string_view name);
