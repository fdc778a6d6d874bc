/*
 * Answers validation calls like a security service, with replies picked from fixed tables. A
 * request reaches Answer through the handler given to Server_; it passes the method, access key,
 * caller name, path and credential checks in that order, and the first failing check decides the
 * reply. A known credential leads to an Entry, from which IdentityAnswer builds the JSON body. The
 * tables are constant once built, so server threads share them without a lock. EventMessage hands
 * out the same access key that Answer later demands.
 */
#include "FakeSecurityService.h"

#include <ctime>
#include <map>
#include <sstream>

#include "Poco/JSON/Object.h"

namespace zutest {

namespace {

uint64_t Now() { return static_cast<uint64_t>(std::time(nullptr)); }

std::string ToText(const Poco::JSON::Object &O) {
    std::ostringstream OS;
    O.stringify(OS);
    return OS.str();
}

// The status goes out twice, as the HTTP status and as "ErrorCode" in the body. Only
// "ErrorDescription" differs between refusals, so it tells which check turned the caller away.
LoopbackHttpServer::Reply Refusal(const std::string &Why) {
    Poco::JSON::Object O;
    O.set("ErrorCode", 403);
    O.set("ErrorDetails", "security");
    O.set("ErrorDescription", Why);
    return {403, ToText(O)};
}

struct Identity {
    std::string Email;
    std::string Role;
    std::string UserId;
};

// These copy the header's inline strings, which are initialised first because their definitions
// come earlier in every translation unit that holds these constants.
const Identity Root{FakeSecurityService::RootEmail, "root", "11111111-1111-4111-8111-111111111111"};
const Identity Admin{FakeSecurityService::AdminEmail, "admin", "22222222-2222-4222-8222-222222222222"};
const Identity Subscriber{FakeSecurityService::SubscriberEmail, "subscriber",
                          "33333333-3333-4333-8333-333333333333"};

// What the fake answers for one known credential.
struct Entry {
    // The tables fill entries by position, so the member order matters: {Admin, false, true,
    // Entry::Past} is a live token with user info whose API key has run out.
    Identity Who;
    bool Expired = false; // the token's lifetime ended an hour ago
    bool WithUserInfo = true;
    enum { Ahead, Past, Missing, NotANumber } ExpiresOn = Ahead; // API keys only
};

// Credential is echoed as the access token, so the reply belongs to exactly the credential that
// was asked about.
Poco::JSON::Object IdentityAnswer(const std::string &Credential, const Entry &E) {
    Poco::JSON::Object Token;
    Token.set("access_token", Credential);
    Token.set("refresh_token", "");
    Token.set("token_type", "Bearer");
    Token.set("expires_in", 3600);
    Token.set("idle_timeout", 600);
    // With "expires_in" at 3600, a token created 7200 seconds ago ended 3600 seconds ago, while
    // one created now has its full hour left.
    Token.set("created", E.Expired ? Now() - 7200 : Now());
    Token.set("username", E.Who.Email);
    Token.set("userMustChangePassword", false);

    Poco::JSON::Object User;
    User.set("id", E.Who.UserId);
    User.set("name", E.Who.Role + " user");
    User.set("email", E.Who.Email);
    User.set("validated", true);
    User.set("userRole", E.Who.Role);

    Poco::JSON::Object A;
    A.set("tokenInfo", Token);
    // The token part stays complete without "userInfo", so a caller meets a 200 that lacks only
    // the user.
    if (E.WithUserInfo)
        A.set("userInfo", User);
    return A;
}

// A function-local static is built once, on the first call, even when several server threads
// arrive together.
const std::map<std::string, Entry> &Tokens() {
    static const std::map<std::string, Entry> T{
        {FakeSecurityService::RootToken, {Root}},
        {FakeSecurityService::AdminToken, {Admin}},
        {FakeSecurityService::ExpiredToken, {Root, true}},
        {FakeSecurityService::NoUserInfoToken, {Root, false, false}},
    };
    return T;
}

// Kept apart from Tokens() so that each check refuses the other's credentials: the subscriber
// token is unknown to the ordinary check, and the root token to this one.
const std::map<std::string, Entry> &SubscriberTokens() {
    static const std::map<std::string, Entry> T{{FakeSecurityService::SubscriberToken, {Subscriber}}};
    return T;
}

const std::map<std::string, Entry> &ApiKeys() {
    static const std::map<std::string, Entry> T{
        {FakeSecurityService::RootApiKey, {Root}},
        {FakeSecurityService::AdminApiKey, {Admin}},
        {FakeSecurityService::StaleApiKey, {Admin, false, true, Entry::Past}},
        {FakeSecurityService::NoExpiryApiKey, {Admin, false, true, Entry::Missing}},
        {FakeSecurityService::BadExpiryApiKey, {Admin, false, true, Entry::NotANumber}},
    };
    return T;
}

// An absent header reads as empty text, so callers compare it like any other value.
std::string Header(const LoopbackHttpServer::Request &R, const std::string &Name) {
    auto It = R.Headers.find(Name);
    return It == R.Headers.end() ? std::string() : It->second;
}

} // namespace

// Options_ must be declared before Server_: the initialiser reads its file names, and the server
// accepts requests from within its own constructor, so Answer may run at once. The handler keeps
// this, so the object has to stay at its address.
FakeSecurityService::FakeSecurityService(Options O)
    : Options_(std::move(O)), Server_([this](const LoopbackHttpServer::Request &R) { return Answer(R); },
                                      Options_.CertFile, Options_.KeyFile, Options_.Address) {}

LoopbackHttpServer::Reply FakeSecurityService::Answer(const LoopbackHttpServer::Request &R) const {
    // Runs before the checks, on the server's thread, so it also sees requests that are refused
    // below.
    if (Options_.OnCall)
        Options_.OnCall(R);
    if (R.Method != "GET")
        return {405, ""};
    // Both caller checks come before the path is looked at, so a wrong key gets 403 even on a path
    // that would otherwise give 404.
    if (Header(R, "X-API-KEY") != AccessKey)
        return Refusal("wrong X-API-KEY");
    if (Header(R, "X-INTERNAL-NAME") != Options_.CallerName)
        return Refusal("wrong X-INTERNAL-NAME");

    const bool IsApiKey = R.Path == ValidateApiKey;
    const std::map<std::string, Entry> *Table = nullptr;
    if (R.Path == ValidateToken)
        Table = &Tokens();
    else if (R.Path == ValidateSubToken)
        Table = &SubscriberTokens();
    else if (IsApiKey)
        Table = &ApiKeys();
    else
        return {404, ""};

    // The parameter name depends on the path: a "token" sent to the API key check counts as no
    // credential.
    auto Query = R.Query.find(IsApiKey ? "apikey" : "token");
    if (Query == R.Query.end())
        return Refusal("no credential");
    auto Known = Table->find(Query->second);
    if (Known == Table->end())
        return Refusal("unknown credential");

    auto A = IdentityAnswer(Query->second, Known->second);
    // Only API key answers carry "expiresOn", an absolute time in seconds: a day ahead, a minute
    // ago, a text in place of a number, or left out altogether.
    if (IsApiKey) {
        switch (Known->second.ExpiresOn) {
        case Entry::Ahead:
            A.set("expiresOn", Now() + 86400);
            break;
        case Entry::Past:
            A.set("expiresOn", Now() - 60);
            break;
        case Entry::NotANumber:
            A.set("expiresOn", "tomorrow");
            break;
        case Entry::Missing:
            break;
        }
    }
    return {200, ToText(A)};
}

std::string ServiceEventMessage(const std::string &Event, const std::string &Type,
                                const std::string &PrivateEndPoint, const std::string &Key, uint64_t Id) {
    Poco::JSON::Object O;
    O.set("event", Event);
    O.set("id", Id);
    O.set("type", Type);
    O.set("publicEndPoint", PrivateEndPoint);
    O.set("privateEndPoint", PrivateEndPoint);
    O.set("key", Key);
    O.set("version", "fake-1.0");
    return ToText(O);
}

// Carries AccessKey, so a receiver that adopts the announced key passes the "X-API-KEY" check in
// Answer.
std::string FakeSecurityService::EventMessage(const std::string &Event, uint64_t Id) const {
    return ServiceEventMessage(Event, "zusec", EndPoint(), AccessKey, Id);
}

// Counts over a copy of the server's record. R.Path has no query string, so calls with different
// credentials count under the same path.
size_t FakeSecurityService::Calls(const std::string &Path) const {
    size_t N = 0;
    for (const auto &R : Server_.Requests())
        if (Path.empty() || R.Path == Path)
            ++N;
    return N;
}

} // namespace zutest
