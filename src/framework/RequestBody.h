#pragma once

// The size limit on request bodies, shared by the REST handlers and the HTTP connections.

#include <cstdint>
#include <istream>

#include "Poco/Net/HTTPResponse.h"
#include "Poco/Net/HTTPServerRequest.h"

namespace Tarvelo::RequestBody {

inline constexpr uint64_t DefaultLimit = 1024 * 1024;

// The largest body a request may carry, in bytes.
[[nodiscard]] uint64_t Limit();
void SetLimit(uint64_t Bytes);
// The limit the configuration asks for ("tarvelo.restapi.maxbody"); absent, zero or
// negative values give the default.
[[nodiscard]] uint64_t ConfiguredLimit();

// Reads what is left of a body and drops it, chunk by chunk as it arrives. True when the
// body ended within MaxBytes; false when it is longer or could not be read (Body.bad()).
bool Discard(std::istream &Body, uint64_t MaxBytes);

// Why the body of Request could not be read, as the reply it deserves: HTTP_REQUEST_TIMEOUT
// when it did not arrive in time, HTTP_BAD_REQUEST when its chunks were malformed or it
// ended before its last byte; HTTP_OK when none of these happened.
[[nodiscard]] Poco::Net::HTTPResponse::HTTPStatus ReadFailure(Poco::Net::HTTPServerRequest &Request);

// Reads the whole body of Request and drops it, within Limit(): HTTP_OK when that worked,
// HTTP_REQUEST_ENTITY_TOO_LARGE for a longer body (a declared length over the limit is
// refused unread), else what ReadFailure says.
[[nodiscard]] Poco::Net::HTTPResponse::HTTPStatus DiscardWithinLimit(Poco::Net::HTTPServerRequest &Request);

} // namespace Tarvelo::RequestBody
