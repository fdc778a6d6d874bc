#pragma once

#include <array>
#include <atomic>
#include <string>

#include "Poco/String.h"

#include "framework/MicroServiceFuncs.h"
#include "framework/utils.h"

namespace Tarvelo {

// Per-server switches: which allowed calls are logged (per method, public and internal halves)
// and whether refused credentials are logged. Written by the server's Start, read by request
// threads, hence atomic.
class RESTAPI_GenericServerAccounting {
  public:
    enum { LOG_GET = 0, LOG_DELETE = 1, LOG_PUT = 2, LOG_POST = 3 };

    void InitLogging() {
        SetFlags(true, MicroServiceConfigGetString("apilogging.public.methods", "PUT,POST,DELETE"));
        SetFlags(false, MicroServiceConfigGetString("apilogging.private.methods", "PUT,POST,DELETE"));
        LogBadTokens_[0] = IsTrue(MicroServiceConfigGetString("apilogging.public.badtokens.methods", ""));
        LogBadTokens_[1] = IsTrue(MicroServiceConfigGetString("apilogging.private.badtokens.methods", ""));
    }

    // Flags are only switched on: pieces are compared untrimmed, ignoring case.
    void SetFlags(bool External, const std::string &Methods) {
        const int Offset = External ? 0 : 4;
        for (const auto &Piece : Utils::Split(Methods, ',')) {
            int Index = MethodIndex(Poco::toUpper(Piece));
            if (Index >= 0)
                LogFlags_[Offset + Index] = true;
        }
    }

    [[nodiscard]] bool LogIt(const std::string &Method, bool External) const {
        int Index = MethodIndex(Method);
        return Index >= 0 && LogFlags_[(External ? 0 : 4) + Index];
    }

    [[nodiscard]] bool LogBadTokens(bool External) const { return LogBadTokens_[External ? 0 : 1]; }

  private:
    std::array<std::atomic_bool, 8> LogFlags_{};
    std::array<std::atomic_bool, 2> LogBadTokens_{};

    // Index of an exactly spelled method within a half; -1 for any other method.
    static int MethodIndex(const std::string &Method) {
        if (Method == "GET")
            return LOG_GET;
        if (Method == "DELETE")
            return LOG_DELETE;
        if (Method == "PUT")
            return LOG_PUT;
        if (Method == "POST")
            return LOG_POST;
        return -1;
    }
    static bool IsTrue(const std::string &V) { return Poco::icompare(V, "true") == 0; }
};

} // namespace Tarvelo
