/*
 * Converts the security records to and from JSON, maps roles and access rights to and from text,
 * and stamps notes with their author and time. A field table pairs each record's JSON keys with
 * its members, and SECURITY_TABLE turns such a table into to_json and from_json; UserInfo and
 * LoginRecordInfo use their tables through hand-written methods. A failed read prints one line and
 * returns false, and the object may then be partly filled, so callers must check the result before
 * using it. The MergeNotes overloads keep only the text of incoming notes and supply the rest
 * through StampedNote.
 */
#include "RESTObjects/RESTAPI_SecurityObjects.h"

#include <iostream>
#include <sstream>

#include "Poco/Exception.h"
#include "Poco/JSON/Stringifier.h"
#include "Poco/String.h"

#include "RESTObjects/RESTAPI_utils.h"
#include "framework/utils.h"

namespace Tarvelo::SecurityObjects {

using RESTAPI_utils::EnumText;
using RESTAPI_utils::Field;
using RESTAPI_utils::FieldTable;
using RESTAPI_utils::ReadFields;
using RESTAPI_utils::WriteFields;
using RESTAPI_utils::WriteOnly;

namespace {

// Shared by ReadGuarded, UserInfo::from_json and the JSON form of MergeNotes. The line names the
// structure but not the cause, because the caught exception is not passed in.
void ReportParseFailure(const char *Structure) { std::cout << "Cannot parse: " << Structure << std::endl; }

// Runs all reads of one from_json in one guarded block: on any exception the
// failure line goes to standard output and what was read before stays.
template <typename Reads> bool ReadGuarded(const char *Structure, Reads &&ReadAll) {
    // Nothing is rolled back on failure. NoteInfo, for example, has its number `created` first in
    // the table, so a bad value there leaves createdBy and note as they were before the call,
    // while a failure further down a table leaves the earlier members changed.
    try {
        ReadAll();
        return true;
    } catch (...) {
        // Catching everything means callers of the table-made readers get false and never an
        // exception, whatever type the conversion threw.
        ReportParseFailure(Structure);
    }
    return false;
}

// to_json and from_json of a structure that its field table describes whole;
// a failed read prints the structure's name (ReadGuarded).
#define SECURITY_TABLE(Type, Table)                                                                          \
    void Type::to_json(Poco::JSON::Object &Obj) const { WriteFields(*this, Obj, Table); }                    \
    bool Type::from_json(const Poco::JSON::Object::Ptr &Obj) {                                               \
        return ReadGuarded(#Type, [&] { ReadFields(*this, Obj, Table); });                                   \
    }

// Both MergeNotes overloads build their notes here, so a stored note's author and time come from
// the acting user and the clock, not from the sender. The clock is read once per note, so notes
// merged in one call may carry different times.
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
    // The texts are the JSON form of a role and must match the Names table in UserTypeFromString.
    // A role added here but not there would be written correctly and then read back as UNKNOWN.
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
        // "unknown" has no entry in the reverse table, yet it still reads back as UNKNOWN, because
        // that is the fallback for unmatched text.
        return "unknown";
    }
}

// Matching ignores letter case but needs the whole word: "Admin" gives ADMIN, while "admins" and
// an empty text both give UNKNOWN. Unrecognised text is not an error here, so a caller that must
// reject it has to test for UNKNOWN itself.
USER_ROLE UserTypeFromString(const std::string &U) {
    static const std::pair<const char *, USER_ROLE> Names[] = {{"root", USER_ROLE::ROOT},
                                                               {"admin", USER_ROLE::ADMIN},
                                                               {"subscriber", USER_ROLE::SUBSCRIBER},
                                                               {"partner", USER_ROLE::PARTNER},
                                                               {"csr", USER_ROLE::CSR},
                                                               {"system", USER_ROLE::SYSTEM},
                                                               {"installer", USER_ROLE::INSTALLER},
                                                               {"noc", USER_ROLE::NOC},
                                                               {"accounting", USER_ROLE::ACCOUNTING}};
    for (const auto &[Name, Role] : Names)
        if (Poco::icompare(U, Name) == 0)
            return Role;
    return USER_ROLE::UNKNOWN;
}

// ---- caller identity -------------------------------------------------------

const auto NoteInfoFields =
    FieldTable(Field("created", &NoteInfo::created), Field("createdBy", &NoteInfo::createdBy),
               Field("note", &NoteInfo::note));
// The first macro argument serves twice, as the class whose methods are defined and, through
// #Type, as the name printed on failure: a bad note prints "Cannot parse: NoteInfo". No semicolon
// follows because the expansion ends with a function body.
SECURITY_TABLE(NoteInfo, NoteInfoFields)

const auto AclTemplateFields =
    FieldTable(Field("Read", &AclTemplate::Read_), Field("ReadWrite", &AclTemplate::ReadWrite_),
               Field("ReadWriteCreate", &AclTemplate::ReadWriteCreate_),
               Field("Delete", &AclTemplate::Delete_), Field("PortalLogin", &AclTemplate::PortalLogin_));
// The JSON keys are capitalised and lack the members' trailing underscore. Keys are separate
// literals in the table, so renaming a member leaves the JSON form alone, while changing a literal
// breaks existing documents.
SECURITY_TABLE(AclTemplate, AclTemplateFields)

// "errorCode" is the issuer's business: it is written but never read back.
const auto WebTokenFields =
    FieldTable(Field("aclTemplate", &WebToken::acl_template_), Field("access_token", &WebToken::access_token_),
               Field("refresh_token", &WebToken::refresh_token_), Field("token_type", &WebToken::token_type_),
               Field("expires_in", &WebToken::expires_in_), Field("idle_timeout", &WebToken::idle_timeout_),
               Field("created", &WebToken::created_), Field("username", &WebToken::username_),
               Field("userMustChangePassword", &WebToken::userMustChangePassword),
               Field("lastRefresh", &WebToken::lastRefresh_), WriteOnly("errorCode", &WebToken::errorCode));
// `expires_in` is a duration counted from `created`, as IsExpired adds the two. With created =
// 1000 and expires_in = 3600 the token is still valid at 4600 and expired from 4601 on, since the
// comparison is strict. Both values and the Now passed in must use the same time unit.
SECURITY_TABLE(WebToken, WebTokenFields)

bool WebToken::IsExpired(uint64_t Now) const { return expires_in_ + created_ < Now; }

const auto MobilePhoneNumberFields =
    FieldTable(Field("number", &MobilePhoneNumber::number), Field("verified", &MobilePhoneNumber::verified),
               Field("primary", &MobilePhoneNumber::primary));
SECURITY_TABLE(MobilePhoneNumber, MobilePhoneNumberFields)

const auto MfaAuthInfoFields =
    FieldTable(Field("enabled", &MfaAuthInfo::enabled), Field("method", &MfaAuthInfo::method));
SECURITY_TABLE(MfaAuthInfo, MfaAuthInfoFields)

const auto UserLoginLoginExtensionsFields = FieldTable(
    Field("mobiles", &UserLoginLoginExtensions::mobiles), Field("mfa", &UserLoginLoginExtensions::mfa),
    Field("authenticatorSecret", &UserLoginLoginExtensions::authenticatorSecret));
SECURITY_TABLE(UserLoginLoginExtensions, UserLoginLoginExtensionsFields)

// Strings, lists and nested records first, then numbers, then booleans: a
// failing number leaves the text members already read.
const auto UserInfoFields = FieldTable(
    Field("id", &UserInfo::id), Field("name", &UserInfo::name), Field("description", &UserInfo::description),
    Field("avatar", &UserInfo::avatar), Field("email", &UserInfo::email),
    Field("validationEmail", &UserInfo::validationEmail), Field("validationURI", &UserInfo::validationURI),
    Field("currentLoginURI", &UserInfo::currentLoginURI), Field("locale", &UserInfo::locale),
    Field("notes", &UserInfo::notes), Field("location", &UserInfo::location), Field("owner", &UserInfo::owner),
    EnumText("userRole", &UserInfo::userRole, UserTypeToString, UserTypeFromString),
    Field("securityPolicy", &UserInfo::securityPolicy),
    Field("userTypeProprietaryInfo", &UserInfo::userTypeProprietaryInfo),
    Field("validationDate", &UserInfo::validationDate), Field("creationDate", &UserInfo::creationDate),
    Field("lastLogin", &UserInfo::lastLogin), Field("lastPasswordChange", &UserInfo::lastPasswordChange),
    Field("lastEmailCheck", &UserInfo::lastEmailCheck),
    Field("securityPolicyChange", &UserInfo::securityPolicyChange), Field("validated", &UserInfo::validated),
    Field("changePassword", &UserInfo::changePassword),
    Field("waitingForEmailCheck", &UserInfo::waitingForEmailCheck), Field("suspended", &UserInfo::suspended),
    Field("blackListed", &UserInfo::blackListed), Field("currentPassword", &UserInfo::currentPassword),
    Field("lastPasswords", &UserInfo::lastPasswords), Field("oauthType", &UserInfo::oauthType),
    Field("oauthUserInfo", &UserInfo::oauthUserInfo), Field("modified", &UserInfo::modified),
    Field("signingUp", &UserInfo::signingUp));

// UserInfo is not defined through SECURITY_TABLE because its reader catches fewer exceptions than
// ReadGuarded does. A new member still needs only an entry in UserInfoFields, placed by kind so
// that the order described there holds.
void UserInfo::to_json(Poco::JSON::Object &Obj) const { WriteFields(*this, Obj, UserInfoFields); }

// Only the framework's exceptions are handled here; anything else reaches the
// enclosing reader.
bool UserInfo::from_json(const Poco::JSON::Object::Ptr &Obj) {
    // A direct caller must be ready for exceptions not derived from Poco::Exception, such as
    // std::bad_alloc, which leave this method instead of becoming false.
    try {
        ReadFields(*this, Obj, UserInfoFields);
        return true;
    } catch (const Poco::Exception &) {
        ReportParseFailure("UserInfo");
    }
    return false;
}

// Here the keys do not follow the members: "tokenInfo" holds webtoken and "userInfo" holds
// userinfo.
const auto UserInfoAndPolicyFields = FieldTable(Field("tokenInfo", &UserInfoAndPolicy::webtoken),
                                                Field("userInfo", &UserInfoAndPolicy::userinfo));
SECURITY_TABLE(UserInfoAndPolicy, UserInfoAndPolicyFields)

bool MergeNotes(const Poco::JSON::Object::Ptr &Obj, const UserInfo &UInfo, NoteInfoVec &Notes) {
    // A null Obj also ends in the handler below, since Poco's pointer throws when a null one is
    // dereferenced; the result is then false and Notes is unchanged.
    try {
        if (Obj->isArray("notes")) {
            // to_object_array takes JSON text, so the already parsed array is first written back
            // out as compact text.
            std::ostringstream Text;
            Poco::JSON::Stringifier::condense(Obj->get("notes"), Text);
            // The whole array is parsed before the loop appends its first note, so an exception
            // from parsing leaves Notes as it was. Only the note text is used; any `created` or
            // `createdBy` in the request is dropped.
            for (const auto &Parsed : RESTAPI_utils::to_object_array<NoteInfo>(Text.str()))
                Notes.push_back(StampedNote(Parsed.note, UInfo));
        }
        // A body without "notes", or with a value there that is not an array, also counts as
        // success and adds nothing.
        return true;
    } catch (...) {
        ReportParseFailure("MergeNotes");
    }
    return false;
}

// This overload takes notes that are already parsed and has no failure result. Empty texts are
// stamped like any others, so a caller that does not want them must filter first. The two vectors
// must be different objects: appending to the one being iterated could reallocate it and
// invalidate the loop.
bool MergeNotes(const NoteInfoVec &NewNotes, const UserInfo &UInfo, NoteInfoVec &ExistingNotes) {
    for (const auto &N : NewNotes)
        ExistingNotes.push_back(StampedNote(N.note, UInfo));
    return true;
}

// ---- security service objects ---------------------------------------------

std::string ResourceAccessTypeToString(const ResourceAccessType &T) {
    // These six names must stay in step with the table in ResourceAccessTypeFromString. Any other
    // value is written as "NONE", which reads back as NONE through that function's fallback.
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

// Letter case is ignored, so "modify" gives MODIFY and is written back in capitals. A misspelt
// right becomes NONE without any error.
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

const auto MFAChallengeRequestFields =
    FieldTable(Field("uuid", &MFAChallengeRequest::uuid), Field("question", &MFAChallengeRequest::question),
               Field("created", &MFAChallengeRequest::created), Field("method", &MFAChallengeRequest::method));
SECURITY_TABLE(MFAChallengeRequest, MFAChallengeRequestFields)

const auto MFAChallengeResponseFields =
    FieldTable(Field("uuid", &MFAChallengeResponse::uuid), Field("answer", &MFAChallengeResponse::answer));
SECURITY_TABLE(MFAChallengeResponse, MFAChallengeResponseFields)

const auto UserInfoListFields = FieldTable(Field("users", &UserInfoList::users));
// List records travel as an object with one named array, here {"users": [...]}, not as a bare
// array.
SECURITY_TABLE(UserInfoList, UserInfoListFields)

const auto InternalServiceInfoFields = FieldTable(Field("privateURI", &InternalServiceInfo::privateURI),
                                                  Field("publicURI", &InternalServiceInfo::publicURI),
                                                  Field("token", &InternalServiceInfo::token));
SECURITY_TABLE(InternalServiceInfo, InternalServiceInfoFields)

const auto InternalSystemServicesFields =
    FieldTable(Field("key", &InternalSystemServices::key), Field("version", &InternalSystemServices::version),
               Field("services", &InternalSystemServices::services));
SECURITY_TABLE(InternalSystemServices, InternalSystemServicesFields)

const auto SystemEndpointFields =
    FieldTable(Field("type", &SystemEndpoint::type), Field("id", &SystemEndpoint::id),
               Field("vendor", &SystemEndpoint::vendor), Field("uri", &SystemEndpoint::uri),
               Field("authenticationType", &SystemEndpoint::authenticationType));
SECURITY_TABLE(SystemEndpoint, SystemEndpointFields)

const auto SystemEndpointListFields = FieldTable(Field("endpoints", &SystemEndpointList::endpoints));
SECURITY_TABLE(SystemEndpointList, SystemEndpointListFields)

namespace {
// The table wants converters that take the value itself.
std::string AccessText(ResourceAccessType T) { return ResourceAccessTypeToString(T); }
} // namespace
const auto ProfileActionFields =
    FieldTable(Field("resource", &ProfileAction::resource),
               EnumText("access", &ProfileAction::access, AccessText, ResourceAccessTypeFromString));
SECURITY_TABLE(ProfileAction, ProfileActionFields)

const auto SecurityProfileFields =
    FieldTable(Field("id", &SecurityProfile::id), Field("name", &SecurityProfile::name),
               Field("description", &SecurityProfile::description), Field("policy", &SecurityProfile::policy),
               Field("role", &SecurityProfile::role), Field("notes", &SecurityProfile::notes));
// `role` is a plain field, unlike `userRole` in UserInfoFields, so neither UserTypeFromString nor
// its fallback to UNKNOWN applies to it.
SECURITY_TABLE(SecurityProfile, SecurityProfileFields)

const auto SecurityProfileListFields = FieldTable(Field("profiles", &SecurityProfileList::profiles));
SECURITY_TABLE(SecurityProfileList, SecurityProfileListFields)

const auto ActionLinkFields = FieldTable(
    Field("id", &ActionLink::id), Field("action", &ActionLink::action), Field("userId", &ActionLink::userId),
    Field("actionTemplate", &ActionLink::actionTemplate), Field("variables", &ActionLink::variables),
    Field("locale", &ActionLink::locale), Field("message", &ActionLink::message),
    Field("sent", &ActionLink::sent), Field("created", &ActionLink::created),
    Field("expires", &ActionLink::expires), Field("completed", &ActionLink::completed),
    Field("canceled", &ActionLink::canceled), Field("userAction", &ActionLink::userAction));
SECURITY_TABLE(ActionLink, ActionLinkFields)

const auto PreferencesFields =
    FieldTable(Field("id", &Preferences::id), Field("modified", &Preferences::modified),
               Field("data", &Preferences::data));
SECURITY_TABLE(Preferences, PreferencesFields)

const auto SubMfaConfigFields =
    FieldTable(Field("id", &SubMfaConfig::id), Field("type", &SubMfaConfig::type),
               Field("sms", &SubMfaConfig::sms), Field("email", &SubMfaConfig::email));
SECURITY_TABLE(SubMfaConfig, SubMfaConfigFields)

const auto TokenFields =
    FieldTable(Field("token", &Token::token), Field("refreshToken", &Token::refreshToken),
               Field("tokenType", &Token::tokenType), Field("userName", &Token::userName),
               Field("created", &Token::created), Field("expires", &Token::expires),
               Field("idleTimeout", &Token::idleTimeout), Field("revocationDate", &Token::revocationDate),
               Field("lastRefresh", &Token::lastRefresh));
// Token and WebToken have different JSON forms and cannot stand in for each other. This one uses
// "token", "userName" and "idleTimeout" where WebToken has "access_token", "username" and
// "idle_timeout"; the only keys they share are "created" and "lastRefresh".
SECURITY_TABLE(Token, TokenFields)

// Written only: no reader takes a login record.
const auto LoginRecordInfoFields =
    FieldTable(WriteOnly("sessionId", &LoginRecordInfo::sessionId),
               WriteOnly("userId", &LoginRecordInfo::userId), WriteOnly("email", &LoginRecordInfo::email),
               WriteOnly("login", &LoginRecordInfo::login), WriteOnly("logout", &LoginRecordInfo::logout));
// Written by hand because SECURITY_TABLE would define a from_json as well.
void LoginRecordInfo::to_json(Poco::JSON::Object &Obj) const {
    WriteFields(*this, Obj, LoginRecordInfoFields);
}

const auto ApiKeyAccessRightFields =
    FieldTable(Field("service", &ApiKeyAccessRight::service), Field("access", &ApiKeyAccessRight::access));
// `access` passes through without a converter, unlike the one in ProfileActionFields, so there is
// no case folding and no fallback to NONE.
SECURITY_TABLE(ApiKeyAccessRight, ApiKeyAccessRightFields)

const auto ApiKeyAccessRightListFields = FieldTable(Field("acls", &ApiKeyAccessRightList::acls));
SECURITY_TABLE(ApiKeyAccessRightList, ApiKeyAccessRightListFields)

const auto ApiKeyEntryFields =
    FieldTable(Field("id", &ApiKeyEntry::id), Field("userUuid", &ApiKeyEntry::userUuid),
               Field("name", &ApiKeyEntry::name), Field("apiKey", &ApiKeyEntry::apiKey),
               Field("salt", &ApiKeyEntry::salt), Field("description", &ApiKeyEntry::description),
               Field("expiresOn", &ApiKeyEntry::expiresOn), Field("rights", &ApiKeyEntry::rights),
               Field("lastUse", &ApiKeyEntry::lastUse));
SECURITY_TABLE(ApiKeyEntry, ApiKeyEntryFields)

const auto ApiKeyEntryListFields = FieldTable(Field("apiKeys", &ApiKeyEntryList::apiKeys));
SECURITY_TABLE(ApiKeyEntryList, ApiKeyEntryListFields)

#undef SECURITY_TABLE

} // namespace Tarvelo::SecurityObjects
