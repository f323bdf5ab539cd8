#pragma once
// What the rest of the program asks of the IO system.

#include <string>
#include <vector>

// Splits the text into event texts and simulates each, in order, as one IO event as if a device had
// received it; an empty part reports "simulate event: not enough arguments".
void iobase_simulate_event_list(const std::string& text);
// The parts iobase_simulate_event_list hands on, in order, trimmed of blanks: the text is cut at
// every comma, except that a comma standing alone after a device name ("keyboard , 1") is that
// device's key text (the comma key) and stays in its part.
std::vector<std::string> iobase_split_event_list(const std::string& text);
// The timer device posts its "system start" event (event number 11).
void iotimer_post_system_start();
