/*
 * Fills a buffer from the kernel's random source and spells it as lowercase hex, two digits per
 * byte, throwing if the source fails.
 */
#include "base/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace parlovo {

std::string secureRandomHex(std::size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    std::size_t filled = 0;
    while (filled < bytes) {
        const ssize_t n = getrandom(buffer.data() + filled, bytes - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("no random source");
        }
        // getrandom may deliver fewer bytes than requested, so the loop continues behind them.
        filled += static_cast<std::size_t>(n);
    }
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
    for (unsigned char b : buffer) {
        // High half first: 0xA3 gives "a3".
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

}  // namespace parlovo
