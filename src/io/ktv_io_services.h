#pragma once
// What the rest of the program asks of the IO system.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Whether a posted event goes on to the other instances of a synchronised group (while they
// distribute their events): everything this instance takes does, except what another instance
// distributed to it, which would otherwise come back as an echo.
enum class t_io_forward { to_group, not_again };

// Splits the text into event texts and simulates each, in order, as one IO event as if a device had
// received it; an empty part reports "simulate event: not enough arguments".
void iobase_simulate_event_list(const std::string& text, t_io_forward forward = t_io_forward::to_group);
// The parts iobase_simulate_event_list hands on, in order, trimmed of blanks: the text is cut at
// every comma, except that a comma standing alone after a device name ("keyboard , 1") is that
// device's key text (the comma key) and stays in its part.
std::vector<std::string> iobase_split_event_list(const std::string& text);
// The words of one event text, split at blanks; a word in double quotes ("system start", ",") is
// one word without its quotes (a doubled quote inside stands for one). Texts without quotes split
// as before.
std::vector<std::string> iobase_event_tokens(std::string_view text);
// The event text of one event as it is distributed to other instances: device name, key text (in
// quotes when it holds a blank or a comma), the value with six decimals in the "C" form and the
// kind word ("fix", "increment", "decrement", "none"). iobase_simulate_event_list reads it back.
std::string iobase_event_text(const std::string& device_name, const std::string& key_text, float value, int32_t kind);
// The timer device posts its "system start" event (event number 11).
void iotimer_post_system_start();
