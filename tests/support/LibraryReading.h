#pragma once

// Reads request bytes the way the REST servers' connections do: each head strictly, then
// through the HTTP library's session, which reads the head handed on and the body, with
// the two readings of the head compared (RequestReader::Reconcile).

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/HttpFraming.h"

namespace zutest {

struct LibraryRequest {
    int Refused = 0;        // the status a head was refused with by the strict reading; 0: read
    std::string Difference; // where the library read the head otherwise (Reconcile)
    std::string Failure;    // what the library threw while reading the head or the body
    std::string Method, Target, Version;
    std::vector<std::pair<std::string, std::string>> Fields; // as a handler sees them
    std::string Body;                                        // as a handler reads it
};

// What the library is given in place of a head the strict reading read, to show how a
// difference is told.
using HeadChange = std::function<void(Tarvelo::HttpFraming::RequestHead &)>;

// Sends Bytes over a loopback TCP connection, then reads request after request from it
// until the bytes end, a head is refused, the two readings differ or the library fails.
std::vector<LibraryRequest> ReadThroughLibrary(const std::string &Bytes,
                                               const Tarvelo::HttpFraming::HeadRules &Rules = {},
                                               const HeadChange &Change = {});

} // namespace zutest
