#pragma once

// One synchronous REST call to another service of the family, chosen by its service
// type: the first peer of that type in the registry gets the call. Each returns the
// HTTP status of the reply, or 504 when no peer of the type is registered or the peer
// could not be reached. An empty bearer token means: authenticate as this service.

#include <cstdint>
#include <string>

#include "Poco/JSON/Object.h"

#include "framework/TarveloTypes.h"

namespace Tarvelo {

// The status Do returns when no peer of the type is registered or the peer could not be
// reached (the value of a gateway time-out).
constexpr int PeerUnreachable = 504;

class OpenAPIRequestGet {
  public:
    OpenAPIRequestGet(std::string Type, std::string EndPoint, Types::StringPairVec QueryData,
                      uint64_t msTimeout, std::string LoggingStr = "");
    // The reply body is parsed into ResponseObject only for a 200.
    int Do(Poco::JSON::Object::Ptr &ResponseObject, const std::string &BearerToken = "");

  private:
    std::string Type_;
    std::string EndPoint_;
    Types::StringPairVec QueryData_;
    uint64_t msTimeout_;
    std::string LoggingStr_;
};

class OpenAPIRequestPut {
  public:
    OpenAPIRequestPut(std::string Type, std::string EndPoint, Types::StringPairVec QueryData,
                      Poco::JSON::Object Body, uint64_t msTimeout, std::string LoggingStr = "");
    // A JSON object in the reply is parsed into ResponseObject whatever the status.
    int Do(Poco::JSON::Object::Ptr &ResponseObject, const std::string &BearerToken = "");

  private:
    std::string Type_;
    std::string EndPoint_;
    Types::StringPairVec QueryData_;
    uint64_t msTimeout_;
    Poco::JSON::Object Body_;
    std::string LoggingStr_;
};

class OpenAPIRequestPost {
  public:
    OpenAPIRequestPost(std::string Type, std::string EndPoint, Types::StringPairVec QueryData,
                       Poco::JSON::Object Body, uint64_t msTimeout, std::string LoggingStr = "");
    // A JSON object in the reply is parsed into ResponseObject whatever the status.
    int Do(Poco::JSON::Object::Ptr &ResponseObject, const std::string &BearerToken = "");

  private:
    std::string Type_;
    std::string EndPoint_;
    Types::StringPairVec QueryData_;
    uint64_t msTimeout_;
    Poco::JSON::Object Body_;
    std::string LoggingStr_;
};

class OpenAPIRequestDelete {
  public:
    OpenAPIRequestDelete(std::string Type, std::string EndPoint, Types::StringPairVec QueryData,
                         uint64_t msTimeout, std::string LoggingStr = "");
    // Only the status counts; the reply body is not read.
    int Do(const std::string &BearerToken = "");

  private:
    std::string Type_;
    std::string EndPoint_;
    Types::StringPairVec QueryData_;
    uint64_t msTimeout_;
    std::string LoggingStr_;
};

} // namespace Tarvelo
