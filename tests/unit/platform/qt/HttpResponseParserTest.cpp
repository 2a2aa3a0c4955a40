/*
 * Checks an incremental HTTP/1.x response parser that is fed bytes as they arrive and told when
 * the connection closes. It stays in the reading state until the answer is complete or broken,
 * then ends in done or failed. A helper turns that end into one string, and a large table runs
 * each input whole, byte by byte and in threes, because the result must not depend on where the
 * reads fall. The rest covers the header fields kept, the exact edge of the header bound and
 * answers to HEAD.
 */
#include "platform/qt/HttpResponseParser.h"

#include <gtest/gtest.h>

#include <string>

namespace parlovo {
namespace {

// Small bounds so that every case shows its edge.
constexpr HttpResponseParser::Limits kLimits{/*maxHeaderBytes=*/256, /*maxHeaderLines=*/8, /*maxBodyBytes=*/16};

// Feeds `input` in pieces of `piece` bytes (0: all at once), then the close when `closed`.
// "reading", "failed: <why>" or "<status> <body>".
std::string outcome(const std::string& input, bool closed, std::size_t piece, bool head = false) {
    HttpResponseParser parser(kLimits, head);
    // Feeding stops once the parser has left the reading state, so with small pieces the bytes
    // after a finished answer are never handed over, while a single feed includes them. substr
    // shortens the last piece: 7 bytes in threes go in as 3, 3 and 1.
    for (std::size_t at = 0; at < input.size() && parser.state() == HttpResponseParser::State::reading;
         at += piece ? piece : input.size())
        parser.feed(std::string_view(input).substr(at, piece ? piece : input.size()));
    // Closing completes an answer that has no length of its own and fails one that is still owed
    // bytes; an empty input with a close is reported as no answer at all.
    if (closed) parser.finish();
    switch (parser.state()) {
        case HttpResponseParser::State::reading:
            return "reading";
        case HttpResponseParser::State::failed:
            return "failed: " + parser.failure();
        case HttpResponseParser::State::done:
            break;
    }
    // The space stays when the body is empty, hence expectations such as "204 ".
    return std::to_string(parser.status()) + " " + parser.body();
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Also the verdict for a Content-Length with too many digits to be a number, and for an endless
// chunk-size line, which has a bound apart from the header section.
const std::string kNotHttp = "failed: The server's answer is not valid HTTP";
// Both header bounds run on across the whole answer. Twenty interim answers of 25 bytes come to
// 500 against 256 although none is large alone. Twenty trailer lines are only 120 bytes, so there
// it is the limit of 8 lines that stops them. Seven fields and a Content-Length make exactly 8 and
// pass, so the status line is not counted among them.
const std::string kHeadersTooLarge = "failed: The server's header section is too large";
// A declared length of 17 fails against the cap of 16 before any body byte arrives. Chunks are
// added up: four of 4 bytes just fit and the fifth passes the cap. A chunk size too large for an
// integer ends here as well and must not wrap to a small number.
const std::string kTooLarge = "failed: The server's answer is too large";

TEST(HttpResponseParser, ReadsAnswersTheSameWhateverTheReadsSplitThem) {
    const struct {
        const char* name;
        // How the body ends decides most cases. Chunked coding wins over a Content-Length, so
        // "hello" is read in full despite a length of 3; repeated lengths pass only when equal, as
        // in "2, 2" and 2; without either, the body runs until the close. 204 and 304 have no body
        // whatever their fields say. Answers 100 and 103 are skipped, but 101 is an error.
        std::string input;
        // False means the connection stays open: the parser has to reach its verdict from the
        // bytes alone, or remain in "reading".
        bool closed;
        std::string expected;
    } cases[] = {
        {"by length, bytes after it ignored", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", false,
         "200 hello"},
        {"by length, cut short by the close", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel", true,
         "failed: The server closed the connection before its answer was complete"},
        {"chunked with extensions and trailers",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;name=\"v;x\"\r\nhello\r\n6 ; ext\r\n "
         "world\r\n0;last\r\nX-Checksum: 1\r\nX-More: 2\r\n\r\nEXTRA",
         false, "200 hello world"},
        {"chunked, upper-case hex and leading zeros",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n000A\r\n0123456789\r\n0\r\n\r\n", false,
         "200 0123456789"},
        {"chunked overrides a Content-Length",
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", false,
         "200 hello"},
        {"chunked, cut short by the close", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", true,
         "failed: The server closed the connection before its answer was complete"},
        {"until the close", "HTTP/1.0 200 OK\r\nServer: x\r\n\r\nabc", true, "200 abc"},
        {"until the close, still open", "HTTP/1.0 200 OK\r\n\r\nabc", false, "reading"},
        {"interim answers skipped",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 201 Created\r\n"
         "Content-Length: 2\r\n\r\nok",
         false, "201 ok"},
        {"204 has no body", "HTTP/1.1 204 No Content\r\nContent-Length: 7\r\n\r\nignored", false, "204 "},
        {"304 has no body", "HTTP/1.1 304 Not Modified\r\n\r\n", false, "304 "},
        {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", false, "200 ok"},
        {"no reason phrase", "HTTP/1.1 404\r\nContent-Length: 0\r\n\r\n", false, "404 "},
        {"a status the interface passes on", "HTTP/1.1 999 Odd\r\nContent-Length: 0\r\n\r\n", false, "999 "},
        {"repeated equal lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\nContent-Length: 2\r\n\r\nok", false,
         "200 ok"},
        {"closed before a byte", "", true, "failed: The server closed the connection without answering"},
        {"closed inside the headers", "HTTP/1.1 200 OK\r\nContent-Le", true,
         "failed: The server closed the connection before its answer was complete"},
        // Not HTTP/1.x.
        {"HTTP/2 status line", "HTTP/2 200 OK\r\n\r\n", false, kNotHttp},
        {"two-digit status", "HTTP/1.1 20 OK\r\n\r\n", false, kNotHttp},
        {"four-digit status", "HTTP/1.1 2000 OK\r\n\r\n", false, kNotHttp},
        {"status below 100", "HTTP/1.1 099 Low\r\n\r\n", false, kNotHttp},
        {"two spaces", "HTTP/1.1  200 OK\r\n\r\n", false, kNotHttp},
        {"another protocol", "ICY 200 OK\r\n\r\n", false, kNotHttp},
        {"HTML", "<html><body>hi</body></html>\n", false, kNotHttp},
        {"switching protocols we never asked for", "HTTP/1.1 101 Switching Protocols\r\n\r\n", false, kNotHttp},
        {"field without a colon", "HTTP/1.1 200 OK\r\nNoColon\r\n\r\n", false, kNotHttp},
        {"folded field", "HTTP/1.1 200 OK\r\nA: b\r\n  folded\r\n\r\n", false, kNotHttp},
        {"space before the colon", "HTTP/1.1 200 OK\r\nContent-Length : 2\r\n\r\nok", false, kNotHttp},
        {"lengths that differ", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nok", false, kNotHttp},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, kNotHttp},
        {"length with a sign", "HTTP/1.1 200 OK\r\nContent-Length: +2\r\n\r\nok", false, kNotHttp},
        {"chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, kNotHttp},
        {"chunk size missing", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n;ext\r\n", false, kNotHttp},
        {"chunk longer than its size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n",
         false, kNotHttp},
        {"a coding we did not offer", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", false,
         "failed: The server's answer uses a transfer coding that is not supported"},
        // The bounds.
        {"body at the cap", "HTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\n" + std::string(16, 'b'), false,
         "200 " + std::string(16, 'b')},
        {"length past the cap", "HTTP/1.1 200 OK\r\nContent-Length: 17\r\n\r\n", false, kTooLarge},
        {"huge length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", false, kNotHttp},
        {"chunks past the cap", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + repeat("4\r\nabcd\r\n", 5),
         false, kTooLarge},
        {"huge chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffffff\r\n", false,
         kTooLarge},
        {"until the close, past the cap", "HTTP/1.1 200 OK\r\n\r\n" + std::string(17, 'b'), false, kTooLarge},
        {"header lines at the cap", "HTTP/1.1 200 OK\r\n" + repeat("A: b\r\n", 7) + "Content-Length: 0\r\n\r\n", false,
         "200 "},
        {"one header line too many", "HTTP/1.1 200 OK\r\n" + repeat("A: b\r\n", 9) + "\r\n", false, kHeadersTooLarge},
        {"a header line without end", "HTTP/1.1 200 OK\r\nX-Long: " + std::string(300, 'a'), false, kHeadersTooLarge},
        {"a status line without end", "HTTP/1.1 200 " + std::string(300, 'a'), false, kHeadersTooLarge},
        {"interim answers without end", repeat("HTTP/1.1 100 Continue\r\n\r\n", 20), false, kHeadersTooLarge},
        {"trailers without end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n" + repeat("T: x\r\n", 20),
         false, kHeadersTooLarge},
        {"a chunk line without end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;" + std::string(5000, 'e'),
         false, kNotHttp},
    };
    for (const auto& c : cases) {
        // Zero stands for one feed with everything in it, including any bytes behind the end of
        // the answer.
        const std::string whole = outcome(c.input, c.closed, 0);
        // Single bytes put a boundary at every possible place, such as between \r and \n or inside
        // a chunk size, and so show state that is lost between feeds.
        const std::string byteByByte = outcome(c.input, c.closed, 1);
        // Pieces of three mix the two: a piece can hold the end of one element and the start of
        // the next.
        const std::string inThrees = outcome(c.input, c.closed, 3);

        EXPECT_EQ(whole, c.expected) << c.name;
        EXPECT_EQ(byteByByte, c.expected) << c.name << " (byte by byte)";
        EXPECT_EQ(inThrees, c.expected) << c.name << " (three bytes at a time)";
    }
}

TEST(HttpResponseParser, KeepsTheFinalAnswersFieldsAsSent) {
    HttpResponseParser parser(kLimits);
    // The fields are awkward on purpose: a space after the Location value, no space behind the
    // colon of set-cookie, and an interim answer with a Link of its own.
    parser.feed(
        "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"
        "HTTP/1.1 302 Found\r\nLocation: https://cb.test/x?code=1 \r\nset-cookie:a=b\r\nContent-Length: 0\r\n\r\n");

    ASSERT_EQ(parser.state(), HttpResponseParser::State::done);
    EXPECT_EQ(parser.status(), 302);
    // Order and the case of names are kept and space around values is trimmed. Link is absent
    // because the fields of an interim answer must not leak into the final one.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"Location", "https://cb.test/x?code=1"}, {"set-cookie", "a=b"}, {"Content-Length", "0"}};
    EXPECT_EQ(parser.headers(), expected);
}

// The bound holds before the line ends: a server that never sends a newline is stopped at
// the cap, not when its line is complete.
TEST(HttpResponseParser, FailsAsSoonAsTheHeaderSectionPassesTheCap) {
    HttpResponseParser parser(kLimits);
    // These are 20 bytes, 17 for the status line with its line end and 3 for "X: ". The next feed
    // adds 236 and lands on 256 exactly, which is still allowed; one more byte fails although the
    // line has not ended.
    parser.feed("HTTP/1.1 200 OK\r\nX: ");
    const auto atCap = parser.feed(std::string(kLimits.maxHeaderBytes - 20, 'a'));
    const auto pastCap = parser.feed("a");

    EXPECT_EQ(atCap, HttpResponseParser::State::reading);
    EXPECT_EQ(pastCap, HttpResponseParser::State::failed);
}

// The length describes the body a GET would have had. It must neither be waited for nor be held
// against the cap: 500 is far above 16, yet the answer is complete at the blank line.
TEST(HttpResponseParser, TheAnswerToHeadHasNoBody) {
    EXPECT_EQ(outcome("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n", false, 0, true), "200 ");
}

}  // namespace
}  // namespace parlovo
