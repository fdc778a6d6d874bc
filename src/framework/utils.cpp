#include "framework/utils.h"

#include <pthread.h>

#include "Poco/Thread.h"
#include "Poco/Timestamp.h"

namespace Tarvelo::Utils {

// Only the helpers the rest of the framework needs right away live here for now;
// the complete set follows.

uint64_t Now() { return static_cast<uint64_t>(Poco::Timestamp().epochTime()); }

Types::StringVec Split(const std::string &List, char Delimiter) {
    Types::StringVec R;
    size_t Pos = 0;
    while (Pos < List.size()) {
        auto D = List.find(Delimiter, Pos);
        if (D == std::string::npos) {
            R.push_back(List.substr(Pos));
            break;
        }
        R.push_back(List.substr(Pos, D - Pos));
        Pos = D + 1;
    }
    return R;
}

std::string FormatIPv6(const std::string &I) {
    static const std::string Prefix{"[::ffff:"};
    if (I.compare(0, Prefix.size(), Prefix) != 0)
        return I;
    auto Close = I.find(']');
    if (Close == std::string::npos)
        return I;
    return I.substr(Prefix.size(), Close - Prefix.size()) + I.substr(Close + 1);
}

std::string LogLevelToString(int Level) {
    switch (Level) {
    case 1: return "fatal";
    case 2: return "critical";
    case 3: return "error";
    case 4: return "warning";
    case 5: return "notice";
    case 6: return "information";
    case 7: return "debug";
    case 8: return "trace";
    default: return "none";
    }
}

std::string SanitizeToken(const std::string &Token) {
    if (Token.size() < 16)
        return "*******";
    return Token.substr(0, 4) + "****" + Token.substr(Token.size() - 4);
}

void SetThreadName(const char *Name) {
    if (auto *T = Poco::Thread::current(); T != nullptr)
        T->setName(Name);
    std::string OsName(Name);
    if (OsName.size() > 15)
        OsName.resize(15);
    pthread_setname_np(pthread_self(), OsName.c_str());
}

} // namespace Tarvelo::Utils
