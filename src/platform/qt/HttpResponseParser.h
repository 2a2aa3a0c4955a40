#pragma once
// Reads one HTTP/1.1 answer from the bytes of its connection as they arrive, with every part
// bounded: the status line and header section together (interim 1xx answers and the trailers
// of a chunked body included) by bytes and by line count, the body by bytes. Past a bound,
// or on anything that is not HTTP/1.x, it fails at once with a description fit to show, so
// that the connection can be dropped before more is read. Plain C++, no I/O.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parlovo {

class HttpResponseParser {
public:
    struct Limits {
        std::size_t maxHeaderBytes = 64 * 1024;
        std::size_t maxHeaderLines = 100;
        std::size_t maxBodyBytes = 1024 * 1024;
    };
    enum class State { reading, done, failed };

    // headRequest: the answer to a HEAD has no body whatever its headers say.
    explicit HttpResponseParser(Limits limits, bool headRequest = false);

    // Consumes the next bytes of the connection. Bytes after a complete answer are ignored.
    State feed(std::string_view data);
    // The connection ended: completes a body that runs until the close, fails anything else.
    State finish();

    State state() const { return state_; }
    const std::string& failure() const { return failure_; }  // when failed
    // Valid when done.
    int status() const { return status_; }
    const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }
    const std::string& body() const { return body_; }

private:
    enum class Step { statusLine, headerLine, bodyByLength, chunkSize, chunkData, chunkDataEnd, trailer, untilClose };

    bool onLine(std::string_view line);
    bool onStatusLine(std::string_view line);
    bool onHeaderLine(std::string_view line);
    bool onHeaderSectionEnd();
    bool onChunkSize(std::string_view line);
    bool countHeaderBytes(std::size_t n);
    bool takeBody(std::string_view data);
    bool isHeaderStep() const;
    State fail(std::string why);
    bool failed(std::string why);

    Limits limits_;
    bool headRequest_;
    State state_ = State::reading;
    Step step_ = Step::statusLine;
    std::string failure_;
    std::string line_;  // the incomplete line so far
    std::size_t headerBytes_ = 0;
    std::size_t headerLines_ = 0;
    bool interim_ = false;  // reading the headers of a 1xx answer
    bool receivedAny_ = false;
    std::uint64_t remaining_ = 0;  // of the body or of the current chunk
    int status_ = 0;
    std::vector<std::pair<std::string, std::string>> headers_;
    std::string body_;
};

}  // namespace parlovo
