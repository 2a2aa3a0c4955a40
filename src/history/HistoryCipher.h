#pragma once
// The sealing of the history file: AES-256-GCM, a fresh random 96-bit nonce per seal, a
// 128-bit tag, no additional data, laid out as nonce ‖ ciphertext ‖ tag. Also the
// repeating-key XOR of the oldest stored form. Pure functions; any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace parlovo::history_cipher {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kKeyBytes = 32;
inline constexpr std::size_t kNonceBytes = 12;
inline constexpr std::size_t kTagBytes = 16;

// `count` bytes from the system's cryptographically secure generator, or nullopt.
std::optional<Bytes> randomBytes(std::size_t count);

// nonce ‖ ciphertext ‖ tag, or nullopt when the key is not 32 bytes or sealing fails.
std::optional<Bytes> aesEncrypt(const Bytes& plaintext, const Bytes& key);

// The plaintext, or nullopt when `sealed` is too short to hold a nonce and a tag, the key
// is not 32 bytes, or authentication fails.
std::optional<Bytes> aesDecrypt(const Bytes& sealed, const Bytes& key);

// Byte i is data[i] XOR key[i mod key length]; nullopt for an empty key.
std::optional<Bytes> xorDecrypt(const Bytes& data, const Bytes& key);

}  // namespace parlovo::history_cipher
