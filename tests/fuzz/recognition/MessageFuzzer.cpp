// Inbound recognition messages: any bytes, as a text frame or as a binary frame.
#include <cstdint>
#include <string_view>
#include <vector>

#include "recognition/DeepgramWebSocketImpl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    if (parlovo::DeepgramWebSocketImpl::isValidUtf8(bytes)) {
        auto message =
            parlovo::DeepgramWebSocketImpl::decodeMessage(std::string_view(reinterpret_cast<const char*>(data), size));
        if (message.kind == parlovo::DeepgramWebSocketImpl::Message::Kind::Transcript && message.text.empty() &&
            !message.isFinal)
            __builtin_trap();  // only a final result carries empty text
    }
    return 0;
}
