#include "RESTObjects/RESTAPI_SecurityObjects.h"

#include <iostream>
#include <sstream>

#include "Poco/Exception.h"
#include "Poco/JSON/Stringifier.h"
#include "Poco/String.h"

#include "RESTObjects/RESTAPI_utils.h"
#include "framework/utils.h"

namespace Tarvelo::SecurityObjects {

using RESTAPI_utils::field_from_json;
using RESTAPI_utils::field_to_json;

namespace {

void ReportParseFailure(const char *Structure) { std::cout << "Cannot parse: " << Structure << std::endl; }

// Runs all reads of one from_json in one guarded block: on any exception the
// failure line goes to standard output and what was read before stays.
template <typename Reads> bool ReadGuarded(const char *Structure, Reads &&ReadAll) {
    try {
        ReadAll();
        return true;
    } catch (...) {
        ReportParseFailure(Structure);
    }
    return false;
}

NoteInfo StampedNote(const std::string &Text, const UserInfo &Author) {
    NoteInfo N;
    N.created = Utils::Now();
    N.createdBy = Author.email;
    N.note = Text;
    return N;
}

} // namespace

// ---- roles -----------------------------------------------------------------

std::string UserTypeToString(USER_ROLE U) {
    switch (U) {
    case USER_ROLE::ROOT:
        return "root";
    case USER_ROLE::ADMIN:
        return "admin";
    case USER_ROLE::SUBSCRIBER:
        return "subscriber";
    case USER_ROLE::CSR:
        return "csr";
    case USER_ROLE::SYSTEM:
        return "system";
    case USER_ROLE::INSTALLER:
        return "installer";
    case USER_ROLE::NOC:
        return "noc";
    case USER_ROLE::ACCOUNTING:
        return "accounting";
    case USER_ROLE::PARTNER:
        return "partner";
    default:
        return "unknown";
    }
}

USER_ROLE UserTypeFromString(const std::string &U) {
    static const std::pair<const char *, USER_ROLE> Names[] = {
        {"root", USER_ROLE::ROOT},         {"admin", USER_ROLE::ADMIN},
        {"subscriber", USER_ROLE::SUBSCRIBER}, {"partner", USER_ROLE::PARTNER},
        {"csr", USER_ROLE::CSR},           {"system", USER_ROLE::SYSTEM},
        {"installer", USER_ROLE::INSTALLER}, {"noc", USER_ROLE::NOC},
        {"accounting", USER_ROLE::ACCOUNTING}};
    for (const auto &[Name, Role] : Names)
        if (Poco::icompare(U, Name) == 0)
            return Role;
    return USER_ROLE::UNKNOWN;
}

// ---- caller identity -------------------------------------------------------

void NoteInfo::to_json(Poco::JSON::Object &Obj) const {
    field_to_json(Obj, "created", created);
    field_to_json(Obj, "createdBy", createdBy);
    field_to_json(Obj, "note", note);
}

bool NoteInfo::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadGuarded("NoteInfo", [&] {
        field_from_json(Obj, "created", created);
        field_from_json(Obj, "createdBy", createdBy);
        field_from_json(Obj, "note", note);
    });
}

void AclTemplate::to_json(Poco::JSON::Object &Obj) const {
    field_to_json(Obj, "Read", Read_);
    field_to_json(Obj, "ReadWrite", ReadWrite_);
    field_to_json(Obj, "ReadWriteCreate", ReadWriteCreate_);
    field_to_json(Obj, "Delete", Delete_);
    field_to_json(Obj, "PortalLogin", PortalLogin_);
}

bool AclTemplate::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadGuarded("AclTemplate", [&] {
        field_from_json(Obj, "Read", Read_);
        field_from_json(Obj, "ReadWrite", ReadWrite_);
        field_from_json(Obj, "ReadWriteCreate", ReadWriteCreate_);
        field_from_json(Obj, "Delete", Delete_);
        field_from_json(Obj, "PortalLogin", PortalLogin_);
    });
}

void WebToken::to_json(Poco::JSON::Object &Obj) const {
    field_to_json(Obj, "access_token", access_token_);
    field_to_json(Obj, "refresh_token", refresh_token_);
    field_to_json(Obj, "token_type", token_type_);
    field_to_json(Obj, "expires_in", expires_in_);
    field_to_json(Obj, "idle_timeout", idle_timeout_);
    field_to_json(Obj, "created", created_);
    field_to_json(Obj, "username", username_);
    field_to_json(Obj, "userMustChangePassword", userMustChangePassword);
    field_to_json(Obj, "errorCode", errorCode);
    field_to_json(Obj, "aclTemplate", acl_template_);
    field_to_json(Obj, "lastRefresh", lastRefresh_);
}

bool WebToken::from_json(const Poco::JSON::Object::Ptr &Obj) {
    // "errorCode" is the issuer's business: it is written but never read back.
    return ReadGuarded("WebToken", [&] {
        field_from_json(Obj, "aclTemplate", acl_template_);
        field_from_json(Obj, "access_token", access_token_);
        field_from_json(Obj, "refresh_token", refresh_token_);
        field_from_json(Obj, "token_type", token_type_);
        field_from_json(Obj, "expires_in", expires_in_);
        field_from_json(Obj, "idle_timeout", idle_timeout_);
        field_from_json(Obj, "created", created_);
        field_from_json(Obj, "username", username_);
        field_from_json(Obj, "userMustChangePassword", userMustChangePassword);
        field_from_json(Obj, "lastRefresh", lastRefresh_);
    });
}

bool WebToken::IsExpired(uint64_t Now) const { return expires_in_ + created_ < Now; }

void MobilePhoneNumber::to_json(Poco::JSON::Object &Obj) const {
    field_to_json(Obj, "number", number);
    field_to_json(Obj, "verified", verified);
    field_to_json(Obj, "primary", primary);
}

bool MobilePhoneNumber::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadGuarded("MobilePhoneNumber", [&] {
        field_from_json(Obj, "number", number);
        field_from_json(Obj, "verified", verified);
        field_from_json(Obj, "primary", primary);
    });
}

void MfaAuthInfo::to_json(Poco::JSON::Object &Obj) const {
    field_to_json(Obj, "enabled", enabled);
    field_to_json(Obj, "method", method);
}

bool MfaAuthInfo::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadGuarded("MfaAuthInfo", [&] {
        field_from_json(Obj, "enabled", enabled);
        field_from_json(Obj, "method", method);
    });
}

void UserLoginLoginExtensions::to_json(Poco::JSON::Object &Obj) const {
    field_to_json(Obj, "mobiles", mobiles);
    field_to_json(Obj, "mfa", mfa);
    field_to_json(Obj, "authenticatorSecret", authenticatorSecret);
}

bool UserLoginLoginExtensions::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadGuarded("UserLoginLoginExtensions", [&] {
        field_from_json(Obj, "mobiles", mobiles);
        field_from_json(Obj, "mfa", mfa);
        field_from_json(Obj, "authenticatorSecret", authenticatorSecret);
    });
}

void UserInfo::to_json(Poco::JSON::Object &Obj) const {
    field_to_json(Obj, "id", id);
    field_to_json(Obj, "name", name);
    field_to_json(Obj, "description", description);
    field_to_json(Obj, "avatar", avatar);
    field_to_json(Obj, "email", email);
    field_to_json(Obj, "validated", validated);
    field_to_json(Obj, "validationEmail", validationEmail);
    field_to_json(Obj, "validationDate", validationDate);
    field_to_json(Obj, "creationDate", creationDate);
    field_to_json(Obj, "validationURI", validationURI);
    field_to_json(Obj, "changePassword", changePassword);
    field_to_json(Obj, "lastLogin", lastLogin);
    field_to_json(Obj, "currentLoginURI", currentLoginURI);
    field_to_json(Obj, "lastPasswordChange", lastPasswordChange);
    field_to_json(Obj, "lastEmailCheck", lastEmailCheck);
    field_to_json(Obj, "waitingForEmailCheck", waitingForEmailCheck);
    field_to_json(Obj, "locale", locale);
    field_to_json(Obj, "notes", notes);
    field_to_json(Obj, "location", location);
    field_to_json(Obj, "owner", owner);
    field_to_json(Obj, "suspended", suspended);
    field_to_json(Obj, "blackListed", blackListed);
    field_to_json(Obj, "userRole", userRole, UserTypeToString);
    field_to_json(Obj, "userTypeProprietaryInfo", userTypeProprietaryInfo);
    field_to_json(Obj, "securityPolicy", securityPolicy);
    field_to_json(Obj, "securityPolicyChange", securityPolicyChange);
    field_to_json(Obj, "currentPassword", currentPassword);
    field_to_json(Obj, "lastPasswords", lastPasswords);
    field_to_json(Obj, "oauthType", oauthType);
    field_to_json(Obj, "oauthUserInfo", oauthUserInfo);
    field_to_json(Obj, "modified", modified);
    field_to_json(Obj, "signingUp", signingUp);
}

// Strings, lists and nested records first, then numbers, then booleans: a
// failing number leaves the text members already read. Only the framework's
// exceptions are handled here; anything else reaches the enclosing reader.
bool UserInfo::from_json(const Poco::JSON::Object::Ptr &Obj) {
    try {
        field_from_json(Obj, "id", id);
        field_from_json(Obj, "name", name);
        field_from_json(Obj, "description", description);
        field_from_json(Obj, "avatar", avatar);
        field_from_json(Obj, "email", email);
        field_from_json(Obj, "validationEmail", validationEmail);
        field_from_json(Obj, "validationURI", validationURI);
        field_from_json(Obj, "currentLoginURI", currentLoginURI);
        field_from_json(Obj, "locale", locale);
        field_from_json(Obj, "notes", notes);
        field_from_json(Obj, "location", location);
        field_from_json(Obj, "owner", owner);
        field_from_json(Obj, "userRole", userRole, UserTypeFromString);
        field_from_json(Obj, "securityPolicy", securityPolicy);
        field_from_json(Obj, "userTypeProprietaryInfo", userTypeProprietaryInfo);
        field_from_json(Obj, "validationDate", validationDate);
        field_from_json(Obj, "creationDate", creationDate);
        field_from_json(Obj, "lastLogin", lastLogin);
        field_from_json(Obj, "lastPasswordChange", lastPasswordChange);
        field_from_json(Obj, "lastEmailCheck", lastEmailCheck);
        field_from_json(Obj, "securityPolicyChange", securityPolicyChange);
        field_from_json(Obj, "validated", validated);
        field_from_json(Obj, "changePassword", changePassword);
        field_from_json(Obj, "waitingForEmailCheck", waitingForEmailCheck);
        field_from_json(Obj, "suspended", suspended);
        field_from_json(Obj, "blackListed", blackListed);
        field_from_json(Obj, "currentPassword", currentPassword);
        field_from_json(Obj, "lastPasswords", lastPasswords);
        field_from_json(Obj, "oauthType", oauthType);
        field_from_json(Obj, "oauthUserInfo", oauthUserInfo);
        field_from_json(Obj, "modified", modified);
        field_from_json(Obj, "signingUp", signingUp);
        return true;
    } catch (const Poco::Exception &) {
        ReportParseFailure("UserInfo");
    }
    return false;
}

void UserInfoAndPolicy::to_json(Poco::JSON::Object &Obj) const {
    Poco::JSON::Object User, Token;
    userinfo.to_json(User);
    webtoken.to_json(Token);
    Obj.set("tokenInfo", Token);
    Obj.set("userInfo", User);
}

bool UserInfoAndPolicy::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadGuarded("UserInfoAndPolicy", [&] {
        field_from_json(Obj, "tokenInfo", webtoken);
        field_from_json(Obj, "userInfo", userinfo);
    });
}

bool MergeNotes(const Poco::JSON::Object::Ptr &Obj, const UserInfo &UInfo, NoteInfoVec &Notes) {
    try {
        if (Obj->isArray("notes")) {
            std::ostringstream Text;
            Poco::JSON::Stringifier::condense(Obj->get("notes"), Text);
            for (const auto &Parsed : RESTAPI_utils::to_object_array<NoteInfo>(Text.str()))
                Notes.push_back(StampedNote(Parsed.note, UInfo));
        }
        return true;
    } catch (...) {
        ReportParseFailure("MergeNotes");
    }
    return false;
}

bool MergeNotes(const NoteInfoVec &NewNotes, const UserInfo &UInfo, NoteInfoVec &ExistingNotes) {
    for (const auto &N : NewNotes)
        ExistingNotes.push_back(StampedNote(N.note, UInfo));
    return true;
}

// ---- security service objects ---------------------------------------------

std::string ResourceAccessTypeToString(const ResourceAccessType &T) {
    switch (T) {
    case ResourceAccessType::READ:
        return "READ";
    case ResourceAccessType::MODIFY:
        return "MODIFY";
    case ResourceAccessType::DELETE:
        return "DELETE";
    case ResourceAccessType::CREATE:
        return "CREATE";
    case ResourceAccessType::TEST:
        return "TEST";
    case ResourceAccessType::MOVE:
        return "MOVE";
    default:
        return "NONE";
    }
}

ResourceAccessType ResourceAccessTypeFromString(const std::string &s) {
    static const std::pair<const char *, ResourceAccessType> Names[] = {
        {"READ", ResourceAccessType::READ},     {"MODIFY", ResourceAccessType::MODIFY},
        {"DELETE", ResourceAccessType::DELETE}, {"CREATE", ResourceAccessType::CREATE},
        {"TEST", ResourceAccessType::TEST},     {"MOVE", ResourceAccessType::MOVE}};
    for (const auto &[Name, Access] : Names)
        if (Poco::icompare(s, Name) == 0)
            return Access;
    return ResourceAccessType::NONE;
}

void MFAChallengeRequest::to_json(Poco::JSON::Object &Obj) const {
    field_to_json(Obj, "uuid", uuid);
    field_to_json(Obj, "question", question);
    field_to_json(Obj, "created", created);
    field_to_json(Obj, "method", method);
}

bool MFAChallengeRequest::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadGuarded("MFAChallengeRequest", [&] {
        field_from_json(Obj, "uuid", uuid);
        field_from_json(Obj, "question", question);
        field_from_json(Obj, "created", created);
        field_from_json(Obj, "method", method);
    });
}

void MFAChallengeResponse::to_json(Poco::JSON::Object &Obj) const {
    field_to_json(Obj, "uuid", uuid);
    field_to_json(Obj, "answer", answer);
}

bool MFAChallengeResponse::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadGuarded("MFAChallengeResponse", [&] {
        field_from_json(Obj, "uuid", uuid);
        field_from_json(Obj, "answer", answer);
    });
}

void UserInfoList::to_json(Poco::JSON::Object &Obj) const { field_to_json(Obj, "users", users); }

bool UserInfoList::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadGuarded("UserInfoList", [&] { field_from_json(Obj, "users", users); });
}

void InternalServiceInfo::to_json(Poco::JSON::Object &Obj) const {
    field_to_json(Obj, "privateURI", privateURI);
    field_to_json(Obj, "publicURI", publicURI);
    field_to_json(Obj, "token", token);
}

bool InternalServiceInfo::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadGuarded("InternalServiceInfo", [&] {
        field_from_json(Obj, "privateURI", privateURI);
        field_from_json(Obj, "publicURI", publicURI);
        field_from_json(Obj, "token", token);
    });
}

void InternalSystemServices::to_json(Poco::JSON::Object &Obj) const {
    field_to_json(Obj, "key", key);
    field_to_json(Obj, "version", version);
    field_to_json(Obj, "services", services);
}

bool InternalSystemServices::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadGuarded("InternalSystemServices", [&] {
        field_from_json(Obj, "key", key);
        field_from_json(Obj, "version", version);
        field_from_json(Obj, "services", services);
    });
}

void SystemEndpoint::to_json(Poco::JSON::Object &Obj) const {
    field_to_json(Obj, "type", type);
    field_to_json(Obj, "id", id);
    field_to_json(Obj, "vendor", vendor);
    field_to_json(Obj, "uri", uri);
    field_to_json(Obj, "authenticationType", authenticationType);
}

bool SystemEndpoint::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadGuarded("SystemEndpoint", [&] {
        field_from_json(Obj, "type", type);
        field_from_json(Obj, "id", id);
        field_from_json(Obj, "vendor", vendor);
        field_from_json(Obj, "uri", uri);
        field_from_json(Obj, "authenticationType", authenticationType);
    });
}

void SystemEndpointList::to_json(Poco::JSON::Object &Obj) const { field_to_json(Obj, "endpoints", endpoints); }

bool SystemEndpointList::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadGuarded("SystemEndpointList", [&] { field_from_json(Obj, "endpoints", endpoints); });
}

void ProfileAction::to_json(Poco::JSON::Object &Obj) const {
    field_to_json(Obj, "resource", resource);
    field_to_json(Obj, "access", access, ResourceAccessTypeToString);
}

bool ProfileAction::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadGuarded("ProfileAction", [&] {
        field_from_json(Obj, "resource", resource);
        field_from_json(Obj, "access", access, ResourceAccessTypeFromString);
    });
}

void SecurityProfile::to_json(Poco::JSON::Object &Obj) const {
    field_to_json(Obj, "id", id);
    field_to_json(Obj, "name", name);
    field_to_json(Obj, "description", description);
    field_to_json(Obj, "policy", policy);
    field_to_json(Obj, "role", role);
    field_to_json(Obj, "notes", notes);
}

bool SecurityProfile::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadGuarded("SecurityProfile", [&] {
        field_from_json(Obj, "id", id);
        field_from_json(Obj, "name", name);
        field_from_json(Obj, "description", description);
        field_from_json(Obj, "policy", policy);
        field_from_json(Obj, "role", role);
        field_from_json(Obj, "notes", notes);
    });
}

void SecurityProfileList::to_json(Poco::JSON::Object &Obj) const { field_to_json(Obj, "profiles", profiles); }

bool SecurityProfileList::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadGuarded("SecurityProfileList", [&] { field_from_json(Obj, "profiles", profiles); });
}

void ActionLink::to_json(Poco::JSON::Object &Obj) const {
    field_to_json(Obj, "id", id);
    field_to_json(Obj, "action", action);
    field_to_json(Obj, "userId", userId);
    field_to_json(Obj, "actionTemplate", actionTemplate);
    field_to_json(Obj, "variables", variables);
    field_to_json(Obj, "locale", locale);
    field_to_json(Obj, "message", message);
    field_to_json(Obj, "sent", sent);
    field_to_json(Obj, "created", created);
    field_to_json(Obj, "expires", expires);
    field_to_json(Obj, "completed", completed);
    field_to_json(Obj, "canceled", canceled);
    field_to_json(Obj, "userAction", userAction);
}

bool ActionLink::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadGuarded("ActionLink", [&] {
        field_from_json(Obj, "id", id);
        field_from_json(Obj, "action", action);
        field_from_json(Obj, "userId", userId);
        field_from_json(Obj, "actionTemplate", actionTemplate);
        field_from_json(Obj, "variables", variables);
        field_from_json(Obj, "locale", locale);
        field_from_json(Obj, "message", message);
        field_from_json(Obj, "sent", sent);
        field_from_json(Obj, "created", created);
        field_from_json(Obj, "expires", expires);
        field_from_json(Obj, "completed", completed);
        field_from_json(Obj, "canceled", canceled);
        field_from_json(Obj, "userAction", userAction);
    });
}

void Preferences::to_json(Poco::JSON::Object &Obj) const {
    field_to_json(Obj, "id", id);
    field_to_json(Obj, "modified", modified);
    field_to_json(Obj, "data", data);
}

bool Preferences::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadGuarded("Preferences", [&] {
        field_from_json(Obj, "id", id);
        field_from_json(Obj, "modified", modified);
        field_from_json(Obj, "data", data);
    });
}

void SubMfaConfig::to_json(Poco::JSON::Object &Obj) const {
    field_to_json(Obj, "id", id);
    field_to_json(Obj, "type", type);
    field_to_json(Obj, "sms", sms);
    field_to_json(Obj, "email", email);
}

bool SubMfaConfig::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadGuarded("SubMfaConfig", [&] {
        field_from_json(Obj, "id", id);
        field_from_json(Obj, "type", type);
        field_from_json(Obj, "sms", sms);
        field_from_json(Obj, "email", email);
    });
}

void Token::to_json(Poco::JSON::Object &Obj) const {
    field_to_json(Obj, "token", token);
    field_to_json(Obj, "refreshToken", refreshToken);
    field_to_json(Obj, "tokenType", tokenType);
    field_to_json(Obj, "userName", userName);
    field_to_json(Obj, "created", created);
    field_to_json(Obj, "expires", expires);
    field_to_json(Obj, "idleTimeout", idleTimeout);
    field_to_json(Obj, "revocationDate", revocationDate);
    field_to_json(Obj, "lastRefresh", lastRefresh);
}

bool Token::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadGuarded("Token", [&] {
        field_from_json(Obj, "token", token);
        field_from_json(Obj, "refreshToken", refreshToken);
        field_from_json(Obj, "tokenType", tokenType);
        field_from_json(Obj, "userName", userName);
        field_from_json(Obj, "created", created);
        field_from_json(Obj, "expires", expires);
        field_from_json(Obj, "idleTimeout", idleTimeout);
        field_from_json(Obj, "revocationDate", revocationDate);
        field_from_json(Obj, "lastRefresh", lastRefresh);
    });
}

void LoginRecordInfo::to_json(Poco::JSON::Object &Obj) const {
    field_to_json(Obj, "sessionId", sessionId);
    field_to_json(Obj, "userId", userId);
    field_to_json(Obj, "email", email);
    field_to_json(Obj, "login", login);
    field_to_json(Obj, "logout", logout);
}

void ApiKeyAccessRight::to_json(Poco::JSON::Object &Obj) const {
    field_to_json(Obj, "service", service);
    field_to_json(Obj, "access", access);
}

bool ApiKeyAccessRight::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadGuarded("ApiKeyAccessRight", [&] {
        field_from_json(Obj, "service", service);
        field_from_json(Obj, "access", access);
    });
}

void ApiKeyAccessRightList::to_json(Poco::JSON::Object &Obj) const { field_to_json(Obj, "acls", acls); }

bool ApiKeyAccessRightList::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadGuarded("ApiKeyAccessRightList", [&] { field_from_json(Obj, "acls", acls); });
}

void ApiKeyEntry::to_json(Poco::JSON::Object &Obj) const {
    field_to_json(Obj, "id", id);
    field_to_json(Obj, "userUuid", userUuid);
    field_to_json(Obj, "name", name);
    field_to_json(Obj, "apiKey", apiKey);
    field_to_json(Obj, "salt", salt);
    field_to_json(Obj, "description", description);
    field_to_json(Obj, "expiresOn", expiresOn);
    field_to_json(Obj, "rights", rights);
    field_to_json(Obj, "lastUse", lastUse);
}

bool ApiKeyEntry::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadGuarded("ApiKeyEntry", [&] {
        field_from_json(Obj, "id", id);
        field_from_json(Obj, "userUuid", userUuid);
        field_from_json(Obj, "name", name);
        field_from_json(Obj, "apiKey", apiKey);
        field_from_json(Obj, "salt", salt);
        field_from_json(Obj, "description", description);
        field_from_json(Obj, "expiresOn", expiresOn);
        field_from_json(Obj, "rights", rights);
        field_from_json(Obj, "lastUse", lastUse);
    });
}

void ApiKeyEntryList::to_json(Poco::JSON::Object &Obj) const { field_to_json(Obj, "apiKeys", apiKeys); }

bool ApiKeyEntryList::from_json(const Poco::JSON::Object::Ptr &Obj) {
    return ReadGuarded("ApiKeyEntryList", [&] { field_from_json(Obj, "apiKeys", apiKeys); });
}

} // namespace Tarvelo::SecurityObjects
