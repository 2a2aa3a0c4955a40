/*
 * Turns the bytes given to feed() into one parsed answer, with step_ naming the part expected
 * next. Line-shaped parts gather in line_ until a newline and go through onLine() to a handler,
 * which picks the next step. Body bytes bypass the lines and reach body_ through takeBody().
 * Handlers return false only after failed(), and once state_ has left reading, feed() consumes
 * nothing more. The owner must call finish() when the connection closes, because a body without a
 * stated length ends only there.
 */
#include "platform/qt/HttpResponseParser.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace parlovo {

namespace {

// A chunk-size line is a handful of hex digits; extensions are tolerated up to this much.
constexpr std::size_t kMaxChunkLineBytes = 4096;

constexpr const char* kNotHttp = "The server's answer is not valid HTTP";
constexpr const char* kHeadersTooLarge = "The server's header section is too large";
constexpr const char* kTooLarge = "The server's answer is too large";

bool isTokenChar(unsigned char c) {
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Strips spaces and tabs only. A stray carriage return stays in the view, so that onHeaderLine()
// can still reject it.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The size comparison must come first: std::equal is given no end for b and would read past a
    // shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The comma-separated elements of every field called `name`, trimmed, empty ones left out.
std::vector<std::string_view> listValues(const std::vector<std::pair<std::string, std::string>>& headers,
                                         std::string_view name) {
    // The views point into the strings of `headers`, so they hold only while that vector is
    // unchanged. Fields "a, ,b" and "c" under one name give a, b, c.
    std::vector<std::string_view> out;
    for (const auto& [field, value] : headers) {
        if (!equalsIgnoringCase(field, name)) continue;
        std::string_view rest = value;
        while (true) {
            const auto comma = rest.find(',');
            const auto element = trim(rest.substr(0, comma));
            if (!element.empty()) out.push_back(element);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return out;
}

std::optional<std::uint64_t> parseDecimal(std::string_view s) {
    // Signs and blanks are refused too, and leading zeros count towards the 18 digits.
    if (s.empty() || s.size() > 18) return std::nullopt;  // 18 digits cannot overflow
    std::uint64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

}  // namespace

HttpResponseParser::HttpResponseParser(Limits limits, bool headRequest) : limits_(limits), headRequest_(headRequest) {}

HttpResponseParser::State HttpResponseParser::fail(std::string why) {
    // The first outcome stands: a later failure changes neither a finished answer nor the earlier
    // message. Emptying line_ also invalidates the view a line handler was given, so a handler
    // must return straight after failing.
    if (state_ == State::reading) {
        state_ = State::failed;
        failure_ = std::move(why);
        line_.clear();
        line_.shrink_to_fit();
    }
    return state_;
}

bool HttpResponseParser::failed(std::string why) {
    fail(std::move(why));
    return false;
}

// The chunk-size line and the line end after chunk data are left out: feed() holds each of those
// to kMaxChunkLineBytes instead of the header total.
bool HttpResponseParser::isHeaderStep() const {
    return step_ == Step::statusLine || step_ == Step::headerLine || step_ == Step::trailer;
}

bool HttpResponseParser::countHeaderBytes(std::size_t n) {
    // Never reset between sections. Pieces are counted as they arrive, so a line that never ends
    // still meets the bound.
    headerBytes_ += n;
    return headerBytes_ <= limits_.maxHeaderBytes || failed(kHeadersTooLarge);
}

bool HttpResponseParser::takeBody(std::string_view data) {
    // The subtraction cannot wrap, since body_ grows only here and never passes the limit. With a
    // limit of 10 and 7 bytes held, 4 more fail because 4 > 3.
    if (data.size() > limits_.maxBodyBytes - body_.size()) return failed(kTooLarge);
    body_.append(data);
    return true;
}

HttpResponseParser::State HttpResponseParser::feed(std::string_view data) {
    if (!data.empty()) receivedAny_ = true;
    while (!data.empty() && state_ == State::reading) {
        switch (step_) {
            case Step::bodyByLength:
            case Step::chunkData: {
                // The minimum is taken in 64 bits before narrowing; the result is at most
                // data.size(), so the cast loses nothing.
                const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, data.size()));
                if (!takeBody(data.substr(0, n))) break;
                data.remove_prefix(n);
                remaining_ -= n;
                // Zero is reached only by counting down: onHeaderSectionEnd() and onChunkSize()
                // handle a zero length themselves and never enter these steps with it.
                if (remaining_ == 0) {
                    if (step_ == Step::bodyByLength) {
                        state_ = State::done;
                    } else {
                        step_ = Step::chunkDataEnd;
                    }
                }
                break;
            }
            case Step::untilClose:
                if (takeBody(data)) data = {};
                break;
            default: {
                // A line: the status line, a header or trailer field, or a chunk's framing.
                const auto newline = data.find('\n');
                const auto piece = data.substr(0, newline);
                if (isHeaderStep()) {
                    // The extra one is the newline itself. "Host: a" with its CRLF, split after
                    // "Host", counts 4 and then 5, together 9.
                    if (!countHeaderBytes(piece.size() + (newline == std::string_view::npos ? 0 : 1))) break;
                } else if (line_.size() + piece.size() > kMaxChunkLineBytes) {
                    fail(kNotHttp);
                    break;
                }
                line_.append(piece);
                if (newline == std::string_view::npos) {
                    data = {};
                    break;
                }
                data.remove_prefix(newline + 1);
                std::string_view line = line_;
                // Checked on the joined line, because the carriage return may have come in an
                // earlier call. A bare newline also ends a line.
                if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
                // `line` is a view of line_, so the clearing waits until the handler is through.
                // After a failure, fail() has emptied it already.
                if (onLine(line)) line_.clear();
                break;
            }
        }
    }
    return state_;
}

HttpResponseParser::State HttpResponseParser::finish() {
    if (state_ != State::reading) return state_;
    if (step_ == Step::untilClose) {
        state_ = State::done;
        return state_;
    }
    if (!receivedAny_) return fail("The server closed the connection without answering");
    return fail("The server closed the connection before its answer was complete");
}

bool HttpResponseParser::onLine(std::string_view line) {
    switch (step_) {
        case Step::statusLine:
            return onStatusLine(line);
        case Step::headerLine:
            return line.empty() ? onHeaderSectionEnd() : onHeaderLine(line);
        case Step::chunkSize:
            return onChunkSize(line);
        case Step::chunkDataEnd:
            // Data that runs past its announced chunk size shows up here as a line that is not
            // empty.
            if (!line.empty()) return failed(kNotHttp);
            step_ = Step::chunkSize;
            return true;
        case Step::trailer:
            if (line.empty()) {
                state_ = State::done;
                return true;
            }
            // Trailers are counted against the header bounds and otherwise ignored.
            if (++headerLines_ > limits_.maxHeaderLines) return failed(kHeadersTooLarge);
            if (line.find(':') == std::string_view::npos) return failed(kNotHttp);
            return true;
        default:
            return failed(kNotHttp);
    }
}

bool HttpResponseParser::onStatusLine(std::string_view line) {
    // HTTP/1.x SP 3DIGIT [SP reason-phrase]
    if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." || !std::isdigit(static_cast<unsigned char>(line[7])) ||
        line[8] != ' ')
        return failed(kNotHttp);
    // The shortest line accepted is "HTTP/1.1 200", 12 characters, with the code at offsets 9 to
    // 11. The length test above keeps these indexes in range.
    const auto code = line.substr(9, 3);
    if (!std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        (line.size() > 12 && line[12] != ' '))
        return failed(kNotHttp);
    status_ = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    if (status_ < 100) return failed(kNotHttp);
    // We never ask to switch protocols; any other 1xx is an interim answer, skipped.
    if (status_ == 101) return failed(kNotHttp);
    // The flag makes onHeaderLine() drop the fields and onHeaderSectionEnd() wait for another
    // status line, so 103 is skipped and 200 is kept.
    interim_ = status_ < 200;
    headers_.clear();
    step_ = Step::headerLine;
    return true;
}

bool HttpResponseParser::onHeaderLine(std::string_view line) {
    // The count runs on through interim answers and trailers. The empty line that ends a section
    // is not counted.
    if (++headerLines_ > limits_.maxHeaderLines) return failed(kHeadersTooLarge);
    const auto colon = line.find(':');
    // No folded continuation lines, no space before the colon (RFC 9112 5.1, 5.2).
    if (colon == 0 || colon == std::string_view::npos) return failed(kNotHttp);
    const auto name = line.substr(0, colon);
    // A continuation line starts with a blank, which is no token character, so this test refuses
    // it even when it contains a colon.
    if (!std::all_of(name.begin(), name.end(), [](char c) { return isTokenChar(static_cast<unsigned char>(c)); }))
        return failed(kNotHttp);
    const auto value = trim(line.substr(colon + 1));
    if (std::any_of(value.begin(), value.end(), [](char c) { return c == '\0' || c == '\r'; })) return failed(kNotHttp);
    // Interim fields are checked like the others but not kept. The pair copies both views, since
    // line_ is reused for the next line.
    if (!interim_) headers_.emplace_back(name, value);
    return true;
}

bool HttpResponseParser::onHeaderSectionEnd() {
    if (interim_) {
        step_ = Step::statusLine;
        return true;
    }
    // Decided before the framing fields are looked at: these answers may carry a Content-Length
    // for a body that is not sent, and waiting for it would end in a failure.
    if (headRequest_ || status_ == 204 || status_ == 304) {
        state_ = State::done;
        return true;
    }
    const auto codings = listValues(headers_, "Transfer-Encoding");
    // Chunked must come last and anything before it must be identity: "identity, chunked" passes,
    // while "gzip, chunked" and "chunked, identity" fail.
    if (!codings.empty()) {
        // A Transfer-Encoding overrides any Content-Length (RFC 9112 6.3). We offer no
        // codings but chunked.
        if (!equalsIgnoringCase(codings.back(), "chunked") ||
            !std::all_of(codings.begin(), codings.end() - 1,
                         [](std::string_view c) { return equalsIgnoringCase(c, "identity"); }))
            return failed("The server's answer uses a transfer coding that is not supported");
        step_ = Step::chunkSize;
        return true;
    }
    const auto lengths = listValues(headers_, "Content-Length");
    if (!lengths.empty()) {
        // Repeated lengths are accepted only when their text is the same: "5, 5" gives 5, while
        // "5, 6" and "5, 05" fail.
        const auto length = parseDecimal(lengths.front());
        if (!length ||
            !std::all_of(lengths.begin(), lengths.end(), [&](std::string_view l) { return l == lengths.front(); }))
            return failed(kNotHttp);
        // Refused on the announced length, before a byte of the body is taken.
        if (*length > limits_.maxBodyBytes) return failed(kTooLarge);
        remaining_ = *length;
        if (remaining_ == 0)
            state_ = State::done;
        else
            step_ = Step::bodyByLength;
        return true;
    }
    // With no length given, only finish() can complete the answer; takeBody() still bounds it.
    step_ = Step::untilClose;
    return true;
}

bool HttpResponseParser::onChunkSize(std::string_view line) {
    auto digits = trim(line.substr(0, line.find(';')));
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    // Fifteen hex digits are 60 bits, so the sum below cannot overflow. Leading zeros were dropped
    // first and do not count, but one is kept so that "000" still reads as zero.
    if (digits.empty() || digits.size() > 15) return failed(digits.empty() ? kNotHttp : kTooLarge);
    std::uint64_t size = 0;
    for (char c : digits) {
        const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                      : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                  : -1;
        if (d < 0) return failed(kNotHttp);
        // "1A;x=y" is cut to "1A" and gives 1 * 16 + 10 = 26.
        size = size * 16 + static_cast<std::uint64_t>(d);
    }
    // A chunk of size zero ends the body, but the answer is done only at the empty line after the
    // trailers.
    if (size == 0) {
        step_ = Step::trailer;
        return true;
    }
    // Earlier chunks count too: the new one must fit in what they left of the limit.
    if (size > limits_.maxBodyBytes - body_.size()) return failed(kTooLarge);
    remaining_ = size;
    step_ = Step::chunkData;
    return true;
}

}  // namespace parlovo
