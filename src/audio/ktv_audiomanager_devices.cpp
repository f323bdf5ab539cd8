/*
 * Sorts the library's devices into an input list, an output list and a map by unique name, and
 * converts device names of uncertain encoding to UTF-8.
 */
#include "audio/ktv_audiomanager_devices.h"

#include <wx/string.h>

t_audiomanager_device_lists audiomanager_build_device_lists(const std::vector<t_audiomanager_device>& devices) {
  t_audiomanager_device_lists lists;
  std::map<std::string, int> seen;  // name -> devices of that name met so far
  for (const t_audiomanager_device& info : devices) {
    t_audiomanager_device device = info;
    const int number = seen[device.name]++;
    device.unique_name = device.name + "___KTVINDEX___" + std::to_string(number);
    device.input_position = 0;
    device.output_position = 0;
    // Both positions are set before the first push_back, so all copies of the record carry them;
    // the list's size before the push is the index the device will get.
    if (device.max_input_channels > 0) device.input_position = static_cast<int32_t>(lists.inputs.size());
    if (device.max_output_channels > 0) device.output_position = static_cast<int32_t>(lists.outputs.size());
    if (device.max_input_channels > 0) lists.inputs.push_back(device);
    if (device.max_output_channels > 0) lists.outputs.push_back(device);
    lists.by_name[device.unique_name] = device;
  }
  return lists;
}

std::string audiomanager_device_name_utf8(std::string_view name) {
  if (name.empty()) return {};
  // FromUTF8 gives an empty string for invalid bytes, which is why an empty name has to return
  // earlier.
  const wxString strict = wxString::FromUTF8(name.data(), name.size());
  if (!strict.empty()) return std::string(name);
  return wxString(name.data(), wxConvISO8859_1, name.size()).utf8_string();
}
