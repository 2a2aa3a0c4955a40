// The HTTP answer parser on any bytes: never crashes, never holds more than its bounds, and
// reaches the same outcome whether the bytes come at once or split where the first byte says.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/qt/HttpResponseParser.h"

namespace {

constexpr parlovo::HttpResponseParser::Limits kLimits{/*maxHeaderBytes=*/512, /*maxHeaderLines=*/16,
                                                      /*maxBodyBytes=*/256};

std::string outcome(const parlovo::HttpResponseParser& p) {
    using State = parlovo::HttpResponseParser::State;
    if (p.state() == State::reading) return "reading";
    if (p.state() == State::failed) return "failed " + p.failure();
    std::string out = std::to_string(p.status()) + "\n";
    for (const auto& [name, value] : p.headers()) out += name + ": " + value + "\n";
    return out + "\n" + p.body();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace parlovo;
    if (size == 0) return 0;
    const std::size_t step = 1 + data[0] % 7;  // the size of the reads of the split run
    const bool closed = data[0] & 0x80;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

    HttpResponseParser whole(kLimits);
    whole.feed(input);
    HttpResponseParser split(kLimits);
    for (std::size_t at = 0; at < input.size(); at += step) split.feed(input.substr(at, step));
    if (closed) {
        whole.finish();
        split.finish();
    }

    if (outcome(whole) != outcome(split)) std::abort();
    if (whole.state() == HttpResponseParser::State::done) {
        std::size_t headerBytes = 0;
        for (const auto& [name, value] : whole.headers()) headerBytes += name.size() + value.size();
        if (whole.body().size() > kLimits.maxBodyBytes || whole.headers().size() > kLimits.maxHeaderLines ||
            headerBytes > kLimits.maxHeaderBytes || whole.status() < 100 || whole.status() > 999)
            std::abort();
    }
    return 0;
}
