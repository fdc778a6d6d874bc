/*
 * Matches a request path against a handler's path templates and collects the placeholder values on
 * the way.
 */
#include "framework/RESTAPI_Router.h"

#include "Poco/String.h"

#include "framework/utils.h"

namespace Tarvelo {

// The first template in list order that fits wins, so the order matters when two would fit. False
// means that none did.
bool RESTAPIHandler::ParseBindings(const std::string &Request, const std::list<std::string> &EndPoints,
                                   BindingMap &bindings) {
    bindings.clear();
    std::vector<std::string> RequestPieces; // split only when a template has placeholders
    for (const auto &EndPoint : EndPoints) {
        // Without placeholders, piece-by-piece equality is plain string equality.
        if (EndPoint.find('{') == std::string::npos) {
            if (EndPoint == Request)
                return true;
            continue;
        }
        if (RequestPieces.empty())
            RequestPieces = Utils::SplitKeepingEmpty(Request, '/');
        const auto TemplatePieces = Utils::SplitKeepingEmpty(EndPoint, '/');
        if (TemplatePieces.size() != RequestPieces.size())
            continue;
        bool Matched = true;
        for (size_t i = 0; i < TemplatePieces.size() && Matched; ++i) {
            const auto &T = TemplatePieces[i];
            if (T == RequestPieces[i])
                continue;
            // A placeholder takes whatever piece stands in its place. For {Id} the size is 4, so
            // substr(1, 2) gives Id, and the value is stored under the lower-case key id.
            if (!T.empty() && T.front() == '{')
                bindings[Poco::toLower(T.substr(1, T.size() - 2))] = RequestPieces[i];
            else
                Matched = false;
        }
        if (Matched)
            return true;
    }
    return false;
}

} // namespace Tarvelo
