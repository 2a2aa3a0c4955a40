#pragma once
// Unpredictable values from the kernel's random source (getrandom), for values an attacker
// must not guess. Any thread; blocks only before the kernel's pool is first initialised.
#include <cstddef>
#include <string>

namespace parlovo {

// `bytes` random bytes as lowercase hexadecimal (2 * bytes characters). Throws
// std::runtime_error when the kernel gives no randomness (never on a working system).
std::string secureRandomHex(std::size_t bytes);

}  // namespace parlovo
