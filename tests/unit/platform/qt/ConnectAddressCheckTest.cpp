#include "platform/qt/ConnectAddressCheck.h"

#include <gtest/gtest.h>

namespace parlovo {
namespace {

// The clients' last look before connecting: what the settings check refuses stays refused
// even when an address reaches a client some other way.
TEST(ConnectAddressCheck, OnlyLoopbackGetsPlainTextWhateverTheSpelling) {
    struct Case {
        const char* url;
        bool webSocket;
        bool allowed;
    };
    const Case cases[] = {
        {"ws://127.0.0.1:8080/ws", true, true},
        {"ws://[::1]:8080/ws", true, true},
        {"ws://localhost:8080/ws", true, true},
        {"http://127.0.0.1:9999/auth/v1/token?grant_type=password", false, true},
        {"wss://relay.example.com/ws", true, true},
        {"https://auth.example.com/auth/v1/token", false, true},
        {"ws://0127.0.0.1:8080/ws", true, false},  // Qt connects to 87.0.0.1
        {"ws://4294967423.0.0.1:8080/ws", true, false},
        {"http://0x7f.1:9999/", false, false},  // Qt connects to 127.0.0.1, but not spelt so
        {"http://2130706433/", false, false},
        {"ws://relay.example.com/ws", true, false},
        {"http://10.0.0.5/", false, false},
        {"ws://127.0.0.1@evil.example/ws", true, false},
        {"https://relay.example.com/ws", true, false},  // a WebSocket needs ws or wss
    };
    for (const auto& c : cases) {
        const std::string refusal = connectAddressRefusal(c.url, c.webSocket);
        EXPECT_EQ(refusal.empty(), c.allowed) << c.url << " → " << refusal;
    }
}

}  // namespace
}  // namespace parlovo
