#include "base/ServiceAddress.h"

#include <gtest/gtest.h>

namespace parlovo {
namespace {

// What matters is the address a connection would reach: every form that some parser reads as
// another IPv4 address is refused, and plain text goes only to loopback.
TEST(ServiceAddress, AddressTable) {
    struct Case {
        const char* url;
        bool webSocket;
        const char* expected;  // "" accepted, else the start of the reason
    };
    const char* const notIPv4 = "an IPv4 address must be four decimal numbers";
    const Case cases[] = {
        {"ws://127.0.0.1:8080", true, ""},
        {"ws://127.255.3.4/x", true, ""},
        {"ws://[::1]:8080", true, ""},
        {"ws://[::ffff:127.0.0.1]:8080", true, ""},
        {"ws://localhost:8080", true, ""},
        {"ws://LOCALHOST:8080", true, ""},
        {"http://127.0.0.1", false, ""},
        {"wss://relay.example.com", true, ""},
        {"wss://relay.example.com:443/path?q=1", true, ""},
        {"wss://[2001:db8::1]:443", true, ""},
        {"https://10.0.0.5", false, ""},
        {"https://auth.example.com", false, ""},
        // Octal: Qt and inet_aton read 0127.0.0.1 as 87.0.0.1.
        {"ws://0127.0.0.1:8080", true, notIPv4},
        {"wss://0127.0.0.1:8080", true, notIPv4},
        // Overflow: 4294967423 wraps to 127 in a 32-bit reading.
        {"ws://4294967423.0.0.1:8080", true, notIPv4},
        // Hexadecimal and shortened forms.
        {"http://0x7f.1:9999", false, notIPv4},
        {"http://0x7f000001", false, notIPv4},
        {"http://2130706433", false, notIPv4},
        {"ws://127.1:8080", true, notIPv4},
        {"ws://127.0.1:8080", true, notIPv4},
        {"ws://127.0.0.01:8080", true, notIPv4},
        {"ws://127.0.0.256:8080", true, notIPv4},
        {"ws://1.127.0.0.1:8080", true, notIPv4},
        {"ws://127.0.0.1.:8080", true, notIPv4},
        {"wss://example.0x10", true, notIPv4},
        // Not loopback, or not a plain host at all.
        {"ws://128.0.0.1", true, "ws:// is accepted only for loopback hosts"},
        {"ws://0.0.0.0", true, "ws:// is accepted only for loopback hosts"},
        {"ws://127.0.0.1.nip.io", true, "ws:// is accepted only for loopback hosts"},
        {"ws://localhost.example.com", true, "ws:// is accepted only for loopback hosts"},
        {"ws://[::2]", true, "ws:// is accepted only for loopback hosts"},
        {"http://[::ffff:10.0.0.1]", false, "http:// is accepted only for loopback hosts"},
        {"ws://%31%32%37.0.0.1", true, "malformed host"},
        {"ws://127.0.0.1\\@evil.example", true, "user information is not allowed"},  // Qt: host evil.example
        {"ws://127.0.0.1\\.evil.example", true, "malformed host"},
        {"ws://127.0.0.1@evil.example", true, "user information is not allowed"},
        {"ws://[::1%25lo]", true, "malformed IPv6 address"},
        {"ws://[127.0.0.1]", true, "malformed IPv6 address"},
        {"ws://[::1]x", true, "malformed host"},
        {"ws://127.0.0.1:80a", true, "malformed port"},
        {"ws://127.0.0.1:99999", true, "malformed port"},
        {"ws://:8080", true, "no host"},
        {"https://x", true, "scheme must be wss"},
        {"ftp://x", false, "scheme must be https"},
        {"127.0.0.1", false, "not an address"},
    };
    for (const auto& c : cases) {
        const std::string why = checkServiceURL(c.url, c.webSocket);
        if (*c.expected == '\0')
            EXPECT_EQ(why, "") << c.url;
        else
            EXPECT_EQ(why.rfind(c.expected, 0), 0u) << c.url << " → " << why;
    }
}

}  // namespace
}  // namespace parlovo
