#pragma once
// One ICMP echo to an IPv4 address: an unprivileged ICMP datagram socket where the system allows it
// (net.ipv4.ping_group_range), else a raw one (root or CAP_NET_RAW). Only the echo reply to this
// very request counts, and the wait is bounded.
#include <cstdint>
#include <string>

enum class icmp_ping_result { ok, timeout, no_socket, send_failed };

// The round trip in microseconds in round_trip_us when ok; why it failed in error otherwise.
icmp_ping_result icmp_ping(uint32_t address, int timeout_ms, uint32_t& round_trip_us, std::string& error);
