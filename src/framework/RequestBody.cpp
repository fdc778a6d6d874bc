#include "framework/RequestBody.h"

#include <atomic>
#include <cstdint>

#include "framework/MicroServiceFuncs.h"
#include "framework/RequestReader.h"

namespace Tarvelo::RequestBody {

namespace {
std::atomic<uint64_t> Limit_{DefaultLimit};
}

uint64_t Limit() { return Limit_.load(std::memory_order_relaxed); }

void SetLimit(uint64_t Bytes) { Limit_.store(Bytes, std::memory_order_relaxed); }

uint64_t ConfiguredLimit() {
    const auto Value = static_cast<int64_t>(MicroServiceConfigGetInt("tarvelo.restapi.maxbody", DefaultLimit));
    return Value > 0 ? static_cast<uint64_t>(Value) : DefaultLimit;
}

bool Discard(std::istream &Body, uint64_t MaxBytes) {
    if (Body.eof())
        return true;
    // One byte more than allowed tells a body at the limit from a longer one.
    const auto Wanted =
        MaxBytes >= static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::streamsize>(MaxBytes + 1);
    // With MaxBytes 10, a 10-byte rest gives a count of 10 and end of file, so true; an 11-byte
    // rest gives 11, so false.
    Body.ignore(Wanted);
    return !Body.bad() && Body.eof() && static_cast<uint64_t>(Body.gcount()) <= MaxBytes;
}

Poco::Net::HTTPResponse::HTTPStatus ReadFailure(Poco::Net::HTTPServerRequest &Request) {
    const auto *Reader = RequestReader::Of(Request);
    switch (Reader == nullptr ? RequestReader::Failure::None : Reader->BodyFailure()) {
    case RequestReader::Failure::TooSlow:
        return Poco::Net::HTTPResponse::HTTP_REQUEST_TIMEOUT;
    case RequestReader::Failure::Malformed:
    case RequestReader::Failure::Incomplete:
        return Poco::Net::HTTPResponse::HTTP_BAD_REQUEST;
    default:
        return Poco::Net::HTTPResponse::HTTP_OK;
    }
}

Poco::Net::HTTPResponse::HTTPStatus DiscardWithinLimit(Poco::Net::HTTPServerRequest &Request) {
    const auto MaxBytes = Limit();
    if (Request.hasContentLength() && static_cast<uint64_t>(Request.getContentLength64()) > MaxBytes)
        return Poco::Net::HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE;
    if (Discard(Request.stream(), MaxBytes))
        return Poco::Net::HTTPResponse::HTTP_OK;
    const auto Failure = ReadFailure(Request);
    return Failure != Poco::Net::HTTPResponse::HTTP_OK
               ? Failure
               : Poco::Net::HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE;
}

} // namespace Tarvelo::RequestBody
