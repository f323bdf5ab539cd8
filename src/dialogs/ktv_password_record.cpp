/*
 * Turns a password into a one-line record and checks a typed password against one. Writing runs
 * from a random salt through derive to hex text. Reading splits the line at its two '$' signs, and
 * password_matches then derives a key again with the record's own salt and count, so records with
 * other counts keep working. No state is kept between calls.
 */
#include "dialogs/ktv_password_record.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

constexpr char kHex[] = "0123456789abcdef";

template <size_t N>
std::string hex(const std::array<uint8_t, N>& bytes) {
  std::string text;
  text.reserve(2 * N);
  for (uint8_t b : bytes) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

// Capital digits give -1, so only the lower-case form that hex writes is read back.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

template <size_t N>
bool unhex(std::string_view text, std::array<uint8_t, N>& bytes) {
  // The exact length keeps the index 2 * i + 1 in range and refuses trailing text: a 16-byte salt
  // needs 32 characters.
  if (text.size() != 2 * N) return false;
  for (size_t i = 0; i < N; ++i) {
    const int high = hex_digit(text[2 * i]), low = hex_digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    // "a7" gives 10 * 16 + 7 = 167.
    bytes[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

std::array<uint8_t, 32> derive(std::string_view password, const std::array<uint8_t, 16>& salt, int iterations) {
  std::array<uint8_t, 32> key{};
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                    iterations, EVP_sha256(), static_cast<int>(key.size()), key.data());
  return key;
}

}  // namespace

std::string format_password_record(std::string_view password, const std::array<uint8_t, 16>& salt, int iterations) {
  return std::string(kPasswordRecordTag) + std::to_string(iterations) + "$" + hex(salt) + "$" +
         hex(derive(password, salt, iterations));
}

std::optional<std::string> make_password_record(std::string_view password) {
  std::array<uint8_t, 16> salt{};
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) return std::nullopt;
  return format_password_record(password, salt, kPasswordIterations);
}

bool is_password_record_line(std::string_view line) {
  // substr stops at the end of the line, so a line shorter than the tag compares unequal.
  return line.substr(0, std::string_view(kPasswordRecordTag).size()) == kPasswordRecordTag;
}

std::optional<t_password_record> parse_password_record(std::string_view line) {
  if (!is_password_record_line(line)) return std::nullopt;
  std::string_view rest = line.substr(std::string_view(kPasswordRecordTag).size());
  const size_t first = rest.find('$');
  // At most 8 digits keep the number below 100000000, so the loop below cannot overflow; "310000$"
  // gives first == 6.
  if (first == std::string_view::npos || first == 0 || first > 8) return std::nullopt;
  t_password_record record;
  int64_t iterations = 0;
  for (char c : rest.substr(0, first)) {
    if (c < '0' || c > '9') return std::nullopt;
    iterations = iterations * 10 + (c - '0');
  }
  if (iterations < kPasswordIterationsMin || iterations > kPasswordIterationsMax) return std::nullopt;
  record.iterations = static_cast<int>(iterations);
  rest = rest.substr(first + 1);
  const size_t second = rest.find('$');
  // Everything after the second '$' must be the key, so a further '$' or a trailing line break
  // makes the whole line fail.
  if (second == std::string_view::npos || !unhex(rest.substr(0, second), record.salt) ||
      !unhex(rest.substr(second + 1), record.key)) {
    return std::nullopt;
  }
  return record;
}

bool password_matches(const t_password_record& record, std::string_view password) {
  const std::array<uint8_t, 32> key = derive(password, record.salt, record.iterations);
  return CRYPTO_memcmp(key.data(), record.key.data(), key.size()) == 0;
}
