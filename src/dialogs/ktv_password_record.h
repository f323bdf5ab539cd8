#pragma once
// The stored form of the settings password: one line, never the password itself.
//
//   ktv-pbkdf2-sha256$<iterations>$<salt, 32 hex digits>$<derived key, 64 hex digits>
//
// PBKDF2 with HMAC-SHA-256 (libcrypto) over the password's UTF-8 bytes, a salt of 16 random bytes
// drawn afresh for every record and a 32-byte key. Any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr const char* kPasswordRecordTag = "ktv-pbkdf2-sha256$";
// The iterations of a record written now.
inline constexpr int kPasswordIterations = 310000;
// What a record read from a file may ask for: fewer gives no protection, more stalls every command.
inline constexpr int kPasswordIterationsMin = 1000;
inline constexpr int kPasswordIterationsMax = 10000000;

struct t_password_record {
  int iterations = 0;
  std::array<uint8_t, 16> salt{};
  std::array<uint8_t, 32> key{};
};

// A fresh record of the password; nothing when the system gives no random bytes.
std::optional<std::string> make_password_record(std::string_view password);
// The record of the password with this salt and count (the form make_password_record writes).
std::string format_password_record(std::string_view password, const std::array<uint8_t, 16>& salt, int iterations);
// True when the line is meant as a record (it starts with the tag), well formed or not.
bool is_password_record_line(std::string_view line);
// The record of a line; nothing when it is not exactly of the form above.
std::optional<t_password_record> parse_password_record(std::string_view line);
// True when the password derives the record's key (compared in constant time).
bool password_matches(const t_password_record& record, std::string_view password);
