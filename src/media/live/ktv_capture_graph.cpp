/*
 * Keeps a set of named filters, links their pins and moves them together between stopped, paused
 * and running. A name leads to its filter in one map and to raw pointers to that filter's pins in
 * two others, so adding and removing a filter have to keep the three maps in step. The expected
 * order is to add the filters, connect output pins to input pins by name and index, then run the
 * graph through its media control. Failures travel up as CGraph::Exception, and the text gains the
 * name of an operation at each level that rethrows it.
 */
#include "media/live/ktv_capture_graph.h"

#include "core/ktv_log.h"
#include "dialogs/ktv_messagebox.h"

#include <wx/intl.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>
extern "C" {
#include <libavutil/error.h>
}

static constexpr ktv_logger logger{"capture graph"};

namespace {

constexpr uint32_t kErrnoFacility = 0x80070000u;

// The system's text for a result code; empty when it has none.
std::string code_text(int32_t code) {
  // Works on the unsigned value so that the mask and compare are not disturbed by the sign bit.
  // 0x80070010 has the errno prefix in its upper half, so the lower half, 16, goes to strerror.
  const auto c = static_cast<uint32_t>(code);
  if ((c & 0xFFFF0000u) == kErrnoFacility) return std::strerror(static_cast<int>(c & 0xFFFFu));
  if (code == KTV_E_NOTIMPL) return "Not implemented";
  if (code == KTV_E_FAIL) return "Unspecified error";
  if (code == KTV_E_UNEXPECTED) return "Catastrophic failure";
  return {};
}

}  // namespace

// Keeps only the low 16 bits of the number: error 16 becomes 0x80070010, which code_text can take
// apart again.
int32_t graph_code_from_errno(int error) {
  return static_cast<int32_t>(kErrnoFacility | (static_cast<uint32_t>(error) & 0xFFFFu));
}

// -16 gives 0x80070010. -4096 and below, and also 0 or a positive value, give KTV_E_FAIL.
int32_t graph_code_from_averror(int error) {
  // FFmpeg's errno errors are the negated numbers; its own tags are large negative values.
  return error < 0 && error > -4096 ? graph_code_from_errno(-error) : KTV_E_FAIL;
}

// ---- Exception ----

CGraph::Exception::Exception(int32_t error_code, const char* format, ...) {
  try {
    char buffer[1024];
    va_list arguments;
    va_start(arguments, format);
    // A longer text is cut to fit the buffer. The code suffix and the prefixes of rethrow_in are
    // added to the string afterwards, so a long text does not push them out.
    const int n = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    if (n < 0) throw std::runtime_error("format");
    message = buffer;
    if (error_code != 0) {
      char suffix[64];
      // For KTV_E_FAIL the message ends with "Error code : 80004005" and, on the next line,
      // "Unspecified error". A code without a text ends after the number.
      std::snprintf(suffix, sizeof suffix, "\nError code : %X\n", static_cast<uint32_t>(error_code));
      message += suffix;
      message += code_text(error_code);
    }
  } catch (...) {
    message = "Failed in Exception::Exception()";
  }
  code = error_code == 0 ? KTV_E_UNEXPECTED : error_code;
}

// The code is carried over unchanged. Nested calls stack up with the outermost first: a failure in
// RefreshPins during AddFilter reads "In CGraph::AddFilter()", then "In CGraph::RefreshPins()",
// then the reason.
void CGraph::Exception::rethrow_in(const Exception& e, const std::string& operation) {
  Exception copy = e;
  copy.message = "In " + operation + "()\n" + e.message;
  throw copy;
}

// ---- media control ----

void ktv_media_control::Run() { graph_.set_state(t_filter_state::running); }
void ktv_media_control::Pause() { graph_.set_state(t_filter_state::paused); }
void ktv_media_control::Stop() { graph_.set_state(t_filter_state::stopped); }
t_filter_state ktv_media_control::GetState(int) const { return graph_.state(); }

void CGraph::set_state(t_filter_state state) {
  // Stored before the filters are told, because source filters hold a reference to this atomic: a
  // capture thread started by the loop below must already read the new state. The loop follows the
  // order of the names, not that of the connections.
  state_ = state;
  for (auto& [name, filter] : filters_) filter->set_state(state);
}

// ---- graph ----

CGraph::CGraph() = default;

CGraph::~CGraph() {
  try {
    // Stopping comes before removal because removal drops connections, which may change only while
    // no capture thread runs.
    media_control_.Stop();
    while (!filters_.empty()) RemoveFilter(filters_.begin()->first);
  } catch (...) {
    // Nothing may leave a destructor, so a failure is logged here instead of being passed on.
    logger.caught("stopping");
    filters_.clear();  // a failing removal still releases every filter
  }
}

std::shared_ptr<ktv_graph_filter> CGraph::AddFilter(t_filter_class filter_class, const std::string& name) {
  std::shared_ptr<ktv_graph_filter> filter;
  switch (filter_class) {
    case t_filter_class::sample_grabber:
      filter = std::make_shared<ktv_sample_grabber>();
      break;
    case t_filter_class::null_renderer:
      filter = std::make_shared<ktv_null_renderer>();
      break;
  }
  try {
    // Reached with a null filter when filter_class matches none of the cases above.
    if (!filter) throw Exception(KTV_E_NOTIMPL, "Unable to create filter %s", name.c_str());
    AddFilter(filter, name);
  } catch (const Exception& e) {
    Exception::rethrow_in(e, "CGraph::AddFilter");
  }
  return filter;
}

void CGraph::AddFilter(std::shared_ptr<ktv_graph_filter> filter, const std::string& name) {
  try {
    if (!filter) throw Exception(KTV_E_FAIL, "Unable to add filter %s to graph", name.c_str());
    filters_[name] = std::move(filter);
    RefreshPins(name);
    // The parameter was moved from, so the filter is reached through the map. It is brought to the
    // graph's present state, so one added to a running graph is told to run as well.
    filters_[name]->set_state(state_.load());
  } catch (const Exception& e) {
    if (filters_.count(name)) RemoveFilter(name);
    Exception::rethrow_in(e, "CGraph::AddFilter");
  }
}

std::shared_ptr<ktv_graph_filter> CGraph::AddFilterFromDLL(t_filter_class, const std::string&,
                                                           const std::string& library_path) {
  // Thrown and caught on the spot so that the message gets its operation prefix. rethrow_in is
  // [[noreturn]], which is why no return value follows.
  try {
    throw Exception(KTV_E_NOTIMPL, "Filters from a library (%s) are not supported", library_path.c_str());
  } catch (const Exception& e) {
    Exception::rethrow_in(e, "CGraph::AddFilterFromDLL");
  }
}

std::shared_ptr<ktv_graph_filter> CGraph::AddSourceFilter(const std::string& file, const std::string&) {
  try {
    throw Exception(KTV_E_NOTIMPL, "File source filters (%s) are not supported", file.c_str());
  } catch (const Exception& e) {
    Exception::rethrow_in(e, "CGraph::AddSourceFilter");
  }
}

std::shared_ptr<ktv_graph_filter> CGraph::AddSinkFilter(t_filter_class, const std::string& file, const std::string&) {
  try {
    throw Exception(KTV_E_NOTIMPL, "File sink filters (%s) are not supported", file.c_str());
  } catch (const Exception& e) {
    Exception::rethrow_in(e, "CGraph::AddSinkFilter");
  }
}

int32_t CGraph::AddToRot(const CGraph&, uint32_t&) {
  throw Exception(KTV_E_NOTIMPL, "The running object table is not supported");
}

int32_t CGraph::RemoveFromRot(uint32_t) { throw Exception(KTV_E_NOTIMPL, "The running object table is not supported"); }

void CGraph::GetDeviceNames(std::vector<std::string>& names) {
  names.clear();
  for (const t_capture_device& device : capture_layer().list_devices()) names.push_back(device.name);
}

std::shared_ptr<ktv_capture_source_filter> CGraph::AddCaptureDevice(size_t position, const std::string& name) {
  // The list is asked for again on each call, so a position taken from GetDeviceNames fits only
  // while the list is unchanged.
  const std::vector<t_capture_device> devices = capture_layer().list_devices();
  if (position >= devices.size()) return nullptr;
  // The filter keeps a reference to state_, not a copy, and so relies on the graph while it reads
  // the state. It is built before the old filter is removed: if construction throws, the old one
  // stays in place.
  auto filter = std::make_shared<ktv_capture_source_filter>(devices[position], state_);
  if (filters_.count(name)) RemoveFilter(name);  // replaced and released
  filters_[name] = filter;
  try {
    RefreshPins(name);
  } catch (const Exception&) {
    RemoveFilter(name);
    // Replaces the exception from RefreshPins, so its text and code are not passed on.
    throw Exception(KTV_E_FAIL, "Unable to add filter to graph");
  }
  filter->set_state(state_.load());
  return filter;
}

// Pin lookups call this before using operator[] on the pin maps, which would otherwise create an
// empty entry for an unknown name. Code 0 leaves the message without a code suffix.
void CGraph::CheckFilter(const std::string& name) const {
  if (!filters_.count(name)) throw Exception(0, " failed - Filter '%s' not found", name.c_str());
}

void CGraph::RefreshPins(const std::string& name) {
  try {
    CheckFilter(name);
    const std::shared_ptr<ktv_graph_filter>& filter = filters_.at(name);
    if (!filter) throw Exception(0, "Filter '%s' not found!", name.c_str());
    std::vector<ktv_graph_pin*>& inputs = input_pins_[name];
    std::vector<ktv_graph_pin*>& outputs = output_pins_[name];
    inputs.clear();
    outputs.clear();
    // Splits the pins by direction, so an index counts within one direction. With pins input,
    // output, input, input index 1 is the third pin. The pointers belong to the filter and are
    // valid only while it lives.
    for (const auto& pin : filter->pins()) (pin->direction() == PINDIR_OUTPUT ? outputs : inputs).push_back(pin.get());
  } catch (const Exception& e) {
    Exception::rethrow_in(e, "CGraph::RefreshPins");
  }
}

// Adds no operation prefix; the public callers do that, so the message names the operation that
// was asked for.
ktv_graph_pin* CGraph::GetPinAt(const std::string& name, int index, int direction) {
  CheckFilter(name);
  const std::vector<ktv_graph_pin*>& pins = direction == PINDIR_OUTPUT ? output_pins_[name] : input_pins_[name];
  const char* kind = direction == PINDIR_OUTPUT ? "Output" : "Input";
  if (index < 0 || static_cast<size_t>(index) >= pins.size())
    throw Exception(0, " failed for Filter '%s'- %s Pin index '%d' out of range", name.c_str(), kind, index);
  if (!pins[static_cast<size_t>(index)])
    throw Exception(0, " failed for Filter '%s'- %s Pin at index '%d' seems to be NULL", name.c_str(), kind, index);
  return pins[static_cast<size_t>(index)];
}

ktv_graph_pin* CGraph::GetPin(const std::string& name, int index, int direction) {
  try {
    return GetPinAt(name, index, direction);
  } catch (const Exception& e) {
    Exception::rethrow_in(e, "CGraph::GetPin");
  }
}

int CGraph::GetPinCount(const std::string& name, int direction) {
  try {
    CheckFilter(name);
    return static_cast<int>((direction == PINDIR_OUTPUT ? output_pins_[name] : input_pins_[name]).size());
  } catch (const Exception& e) {
    Exception::rethrow_in(e, "CGraph::GetPinCount");
  }
}

ktv_graph_pin* CGraph::ConnectedTo(const std::string& name, int index, int direction) {
  try {
    return GetPinAt(name, index, direction)->connected_to();
  } catch (const Exception& e) {
    Exception::rethrow_in(e, "CGraph::ConnectedTo");
  }
}

ktv_graph_pin* CGraph::Disconnect(const std::string& name, int index, int direction) {
  try {
    ktv_graph_pin* pin = GetPinAt(name, index, direction);
    // Read before disconnecting, which clears both ends. The former peer is returned, or null if
    // the pin was not connected.
    ktv_graph_pin* peer = pin->connected_to();
    if (peer) pin->filter().disconnect(*pin);
    return peer;
  } catch (const Exception& e) {
    Exception::rethrow_in(e, "CGraph::Disconnect");
  }
}

int32_t CGraph::Connect(const std::string& output_name, const std::string& input_name, const t_capture_mode* media_type,
                        int output_index, int input_index) {
  try {
    CheckFilter(output_name);
    CheckFilter(input_name);
    ktv_graph_pin* output = GetPinAt(output_name, output_index, PINDIR_OUTPUT);
    ktv_graph_pin* input = GetPinAt(input_name, input_index, PINDIR_INPUT);
    std::string reason;
    if (!output->filter().connect_output(*output, *input, media_type, reason)) {
      // A negative value means that the device itself failed, and its errno is kept: -16 is
      // reported as 0x80070010 with the system's text. Otherwise the code is KTV_E_FAIL and the
      // reason text tells what went wrong.
      const int device_error = output->filter().device_error();
      throw Exception(device_error < 0 ? graph_code_from_averror(device_error) : KTV_E_FAIL,
                      "Connect output pin %d of '%s' to input pin %d of '%s' failed\n%s", output_index,
                      output_name.c_str(), input_index, input_name.c_str(), reason.c_str());
    }
    return 0;
  } catch (const Exception& e) {
    Exception::rethrow_in(e, "CGraph::Connect");
  }
}

// An unknown name gives null here, not an exception.
std::shared_ptr<ktv_graph_filter> CGraph::GetFilter(const std::string& name) const {
  auto it = filters_.find(name);
  return it == filters_.end() ? nullptr : it->second;
}

void CGraph::RemoveFilter(const std::string& name) {
  CheckFilter(name);
  // This copy keeps the filter and its pins alive until the function returns, while the maps are
  // being emptied. If it is the last owner, the filter is destroyed on return; for a capture
  // source that includes waiting for its thread.
  const std::shared_ptr<ktv_graph_filter> filter = filters_.at(name);
  for (int direction : {PINDIR_INPUT, PINDIR_OUTPUT}) {
    for (ktv_graph_pin* pin : direction == PINDIR_OUTPUT ? output_pins_[name] : input_pins_[name])
      if (pin && pin->connected_to()) filter->disconnect(*pin);
  }
  input_pins_.erase(name);
  output_pins_.erase(name);
  // Comes last because the destructor passes a reference to the key stored in this map, so name is
  // no longer valid after the erase.
  filters_.erase(name);
}

void CGraph::ShowPropertyPage(const std::string& name, wxWindow* parent) {
  // An unknown name throws without an operation prefix, as nothing here rethrows it.
  CheckFilter(name);
  if (!filters_.at(name)->show_property_page(parent)) {
    ktv_messagebox(parent, wxGetTranslation("This device has no settings of its own."), wxGetTranslation("Properties"),
                   wxOK)
        .ShowModal();
  }
}
