#pragma once
// What the rest of the program asks of the IO system.

#include <string>
#include <vector>

// Splits the text at commas, trims blanks on both sides of each part and simulates each non-empty
// part, in order, as one IO event as if a device had received it.
void iobase_simulate_event_list(const std::string& text);
// The parts iobase_simulate_event_list hands on, in order (exposed for tests).
std::vector<std::string> iobase_split_event_list(const std::string& text);
// The timer device posts its "system start" event (event number 11).
void iotimer_post_system_start();
