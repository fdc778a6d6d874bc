#pragma once

// Strict reading of HTTP/1.1 request framing (RFC 9112): where a request head ends, what
// it says about its body, and the chunks of a chunked body. A front proxy and this server
// must agree on where every request ends; anything a lenient reader would guess about is
// refused here, so that no bytes of one request can be read as another.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Tarvelo::HttpFraming {

// A request that cannot be read as sent: it gets Status, then the connection closes.
class FramingError : public std::runtime_error {
  public:
    FramingError(int Status, const std::string &Why) : std::runtime_error(Why), Status_(Status) {}
    [[nodiscard]] int Status() const { return Status_; }

  private:
    int Status_;
};

// A head is refused with 431 beyond these sizes (a request target with 414), which are
// the HTTP library's own limits on what it reads.
inline constexpr std::size_t MaxHeadBytes = 32768;
inline constexpr std::size_t MaxTargetBytes = 16384;
inline constexpr std::size_t MaxNameBytes = 256;
inline constexpr std::size_t MaxValueBytes = 8192;
// The longest field line: name, ": " and value.
inline constexpr std::size_t MaxLineBytes = MaxNameBytes + 2 + MaxValueBytes;
inline constexpr std::size_t MaxFields = 96;
// A chunk-size line with its extensions is refused with 400 beyond this: extensions carry
// no data, so they cannot be allowed to fill the time a body has to arrive.
inline constexpr std::size_t MaxChunkLineBytes = 4096;

enum class Body { None, Length, Chunked };

struct RequestHead {
    // The head as the HTTP library is given it: the same request line and fields, with
    // one "Content-Length" or "Transfer-Encoding: chunked" that says what was decided,
    // in a form the library reads back exactly (CanonicalReader).
    std::string Canonical;
    Body Framing = Body::None;
    uint64_t Length = 0;
    // The field values that Canonical carries altered, as they were sent, by their place
    // among its fields (from 0). The library ends its input at a byte 0xFF and decodes
    // every "=?" as an RFC 2047 word, so such a value is handed to it with each 0xFF, and
    // each "?" after a "=", replaced by "_", and given back as sent once it has read it.
    std::vector<std::pair<std::size_t, std::string>> AsSent;
};

// Reads a head handed on (RequestHead::Canonical) back, part by part, as the strict
// reading has it: what another reader of the same bytes must have read.
class CanonicalReader {
  public:
    explicit CanonicalReader(std::string_view Canonical);
    std::string_view Method, Target, Version;
    // The next field; false after the last.
    bool Next(std::string_view &Name, std::string_view &Value);

  private:
    std::string_view Text_;
    std::size_t Pos_ = 0;
};

// What a listener asks of a head beyond what every request must meet.
struct HeadRules {
    // An HTTP/1.1 request names its "Host"; a listener polled by load balancers, which
    // need not send one, answers without it.
    bool HostRequired = true;
};

// Where the head in Bytes ends (just past its empty line), or npos while it goes on.
// Throws FramingError for a head that can no longer become valid (a bare LF, or more
// than MaxHeadBytes, however the bytes arrived). Empty lines in front of the request line
// are allowed. Scanned (0 for a new head) keeps how far Bytes was looked at, so growing
// input is scanned once.
std::size_t HeadEnd(std::string_view Bytes, std::size_t &Scanned);

// Parses a complete head (as delimited by HeadEnd); throws FramingError.
RequestHead ParseHead(std::string_view Head, const HeadRules &Rules = {});

// Decodes a chunked body as its bytes arrive, strictly: hexadecimal sizes of at most 64
// bits, extensions as RFC 9112 writes them, CRLF after every chunk, a trailer section of
// valid fields.
class ChunkedDecoder {
  public:
    // Takes what it can from In (removing it) and appends the decoded data to Out. In is
    // what the last call left of it with what arrived since appended: an unfinished line
    // is not looked at again. Throws FramingError(400) for a malformed body.
    void Feed(std::string &In, std::string &Out);
    [[nodiscard]] bool Done() const { return State_ == State::Done; }

  private:
    enum class State { Size, Data, DataEnd, Trailer, Done };
    State State_ = State::Size;
    uint64_t Remaining_ = 0;
    std::size_t TrailerBytes_ = 0;
    std::size_t LineScanned_ = 0; // of the unfinished line at the front of In

    bool TakeLine(std::string &In, std::string &Line, std::size_t Limit);
};

} // namespace Tarvelo::HttpFraming
