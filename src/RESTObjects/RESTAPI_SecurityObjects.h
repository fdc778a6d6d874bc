/*
 * Gives the security service's records a form in memory and a way in and out of JSON. In the usual
 * pair, to_json fills an object supplied by the caller, while from_json fills the struct it is
 * called on and reports the outcome as a bool. Larger records hold smaller ones by value, so a
 * struct must be defined above the one that contains it. WebToken and UserInfo meet in
 * UserInfoAndPolicy, and the acting UserInfo is also what MergeNotes needs to sign new notes.
 */
#pragma once

// Data objects of the security service: the identity of an authenticated
// caller (token and user record), dated notes, and the rest of the security
// service's REST objects. Members are named after their JSON keys.

#include <cstdint>
#include <string>
#include <vector>

#include "Poco/JSON/Object.h"

#include "framework/TarveloTypes.h"

namespace Tarvelo::SecurityObjects {

// The numbers are identifiers, not ranks: SUBSCRIBER (3) lies between ADMIN (2) and CSR (4), so
// compare roles for equality and not with < or >. Each value is written out so that a new role
// does not shift the others.
enum class USER_ROLE : uint32_t {
    UNKNOWN = 0,
    ROOT = 1,
    ADMIN = 2,
    SUBSCRIBER = 3,
    CSR = 4,
    SYSTEM = 5,
    INSTALLER = 6,
    NOC = 7,
    ACCOUNTING = 8,
    PARTNER = 9
};

// C++ gives enumerators no text of their own, so a role added to USER_ROLE has to be covered in
// both directions here.
[[nodiscard]] std::string UserTypeToString(USER_ROLE U);
[[nodiscard]] USER_ROLE UserTypeFromString(const std::string &U);

// MergeNotes sets the date and the author when it appends, so for notes arriving that way only the
// text is the sender's.
struct NoteInfo {
    uint64_t created = 0;
    std::string createdBy;
    std::string note;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};
using NoteInfoVec = std::vector<NoteInfo>;

// A default-constructed template has all five permissions switched on. Code that wants a narrower
// set has to clear flags explicitly.
struct AclTemplate {
    bool Read_ = true;
    bool ReadWrite_ = true;
    bool ReadWriteCreate_ = true;
    bool Delete_ = true;
    bool PortalLogin_ = true;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// Because id_token_ stays out of the JSON form, a token written out and read into a fresh WebToken
// comes back with that member empty.
struct WebToken {
    std::string access_token_;
    std::string refresh_token_;
    std::string id_token_; // kept in memory only: neither written nor read
    std::string token_type_;
    std::string username_;
    bool userMustChangePassword = false;
    uint64_t errorCode = 0;
    // A duration, not a point in time. With created_ at 1000 and a lifetime of 3600 the end is
    // 4600, which lies before 4601 but not before 4600 itself.
    uint64_t expires_in_ = 0;
    uint64_t idle_timeout_ = 0;
    AclTemplate acl_template_;
    uint64_t created_ = 0;
    uint64_t lastRefresh_ = 0;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
    // True when the lifetime counted from created_ ends before Now.
    [[nodiscard]] bool IsExpired(uint64_t Now) const;
};

// The two flags are independent, and the type does not stop several numbers in one list from being
// marked primary.
struct MobilePhoneNumber {
    std::string number;
    bool verified = false;
    bool primary = false;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// The default is disabled with an empty method, so enabling it means setting both members.
struct MfaAuthInfo {
    bool enabled = false;
    std::string method;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// Reached from a user record through userTypeProprietaryInfo, for example
// userTypeProprietaryInfo.mfa.enabled.
struct UserLoginLoginExtensions {
    std::vector<MobilePhoneNumber> mobiles;
    MfaAuthInfo mfa;
    std::string authenticatorSecret;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// A fresh record has the role UNKNOWN and every date at 0, so a 0 date cannot be told apart from
// one that was never set.
struct UserInfo {
    std::string id;
    std::string name;
    std::string description;
    std::string avatar;
    std::string email;
    bool validated = false;
    std::string validationEmail;
    uint64_t validationDate = 0;
    uint64_t creationDate = 0;
    std::string validationURI;
    bool changePassword = false;
    uint64_t lastLogin = 0;
    std::string currentLoginURI;
    uint64_t lastPasswordChange = 0;
    uint64_t lastEmailCheck = 0;
    bool waitingForEmailCheck = false;
    std::string locale;
    // The vector that MergeNotes can append to; its second overload takes notes that are already
    // parsed.
    NoteInfoVec notes;
    std::string location;
    std::string owner;
    bool suspended = false;
    bool blackListed = false;
    USER_ROLE userRole = USER_ROLE::UNKNOWN;
    UserLoginLoginExtensions userTypeProprietaryInfo;
    std::string securityPolicy;
    uint64_t securityPolicyChange = 0;
    std::string currentPassword;
    Types::StringVec lastPasswords;
    std::string oauthType;
    std::string oauthUserInfo;
    uint64_t modified = 0;
    std::string signingUp;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};
using UserInfoVec = std::vector<UserInfo>;

// Holds both halves by value, so changing the user here does not change a UserInfo kept elsewhere.
struct UserInfoAndPolicy {
    WebToken webtoken;
    UserInfo userinfo;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// Appends the notes of a request body's "notes" array, stamped with the
// current time and the acting user's e-mail.
bool MergeNotes(const Poco::JSON::Object::Ptr &Obj, const UserInfo &UInfo, NoteInfoVec &Notes);
// Appends already parsed notes, stamped the same way.
bool MergeNotes(const NoteInfoVec &NewNotes, const UserInfo &UInfo, NoteInfoVec &ExistingNotes);

// ---- security service objects ---------------------------------------------

enum class ResourceAccessType : int32_t {
    // Consecutive numbers, not bit flags: READ | MODIFY is 1 | 2 = 3, which is DELETE. Values must
    // not be combined.
    NONE = 0,
    READ = 1,
    MODIFY = 2,
    DELETE = 3,
    CREATE = 4,
    TEST = 5,
    MOVE = 6
};

// As with the roles, a new access type needs its text in both functions.
[[nodiscard]] std::string ResourceAccessTypeToString(const ResourceAccessType &T);
[[nodiscard]] ResourceAccessType ResourceAccessTypeFromString(const std::string &s);

// The uuid is the only member shared with MFAChallengeResponse, so it is what can tie an answer to
// its question.
struct MFAChallengeRequest {
    std::string uuid;
    std::string question;
    std::string method;
    uint64_t created = 0;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct MFAChallengeResponse {
    std::string uuid;
    std::string answer;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// from_json takes a JSON object rather than an array, so a list of users travels inside this
// wrapper.
struct UserInfoList {
    std::vector<UserInfo> users;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// Each service carries its own token, separate from the one key in InternalSystemServices.
struct InternalServiceInfo {
    std::string privateURI;
    std::string publicURI;
    std::string token;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};
using InternalServiceInfoVec = std::vector<InternalServiceInfo>;

struct InternalSystemServices {
    std::string key;
    std::string version;
    InternalServiceInfoVec services;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// Two members start with text instead of empty, so a new endpoint needs only type, id and uri
// filled in unless it differs from those defaults.
struct SystemEndpoint {
    std::string type;
    uint64_t id = 0;
    std::string vendor{"Tarvelo"};
    std::string uri;
    std::string authenticationType{"internal_v1"};

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};
using SystemEndpointVec = std::vector<SystemEndpoint>;

struct SystemEndpointList {
    SystemEndpointVec endpoints;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// Holds exactly one access type. Granting both READ and MODIFY on a resource takes two entries in
// SecurityProfile::policy.
struct ProfileAction {
    std::string resource;
    ResourceAccessType access = ResourceAccessType::NONE;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};
using ProfileActionVec = std::vector<ProfileAction>;

struct SecurityProfile {
    uint64_t id = 0;
    std::string name;
    std::string description;
    ProfileActionVec policy;
    // Free text, not a USER_ROLE, so the compiler does not check it against the enum.
    std::string role;
    NoteInfoVec notes;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};
using SecurityProfileVec = std::vector<SecurityProfile>;

struct SecurityProfileList {
    SecurityProfileVec profiles;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// Progress is kept as separate times rather than one state member. All of them start at 0, and
// nothing in the type keeps completed and canceled from both being set.
struct ActionLink {
    std::string id;
    uint64_t action = 0;
    std::string userId;
    std::string actionTemplate;
    Types::StringPairVec variables;
    std::string locale;
    std::string message;
    uint64_t sent = 0;
    uint64_t created = 0;
    uint64_t expires = 0;
    uint64_t completed = 0;
    uint64_t canceled = 0;
    bool userAction = false;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct Preferences {
    std::string id;
    uint64_t modified = 0;
    Types::StringPairVec data;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// The kind of factor is a plain string, and both sms and email exist whichever kind is chosen.
struct SubMfaConfig {
    std::string id;
    std::string type;
    std::string sms;
    std::string email;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// Unlike WebToken it has a revocationDate and no AclTemplate, and the two types do not convert
// into each other implicitly.
struct Token {
    std::string token;
    std::string refreshToken;
    std::string tokenType;
    std::string userName;
    uint64_t created = 0;
    uint64_t expires = 0;
    uint64_t idleTimeout = 0;
    uint64_t revocationDate = 0;
    uint64_t lastRefresh = 0;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// Written only: login records are never read back.
struct LoginRecordInfo {
    std::string sessionId;
    std::string userId;
    std::string email;
    uint64_t login = 0;
    // Stays 0 until a logout time is filled in.
    uint64_t logout = 0;

    void to_json(Poco::JSON::Object &Obj) const;
};

// Access is a string here, whereas ProfileAction uses ResourceAccessType, so the two are not
// interchangeable.
struct ApiKeyAccessRight {
    std::string service;
    std::string access;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct ApiKeyAccessRightList {
    std::vector<ApiKeyAccessRight> acls;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

struct ApiKeyEntry {
    std::string id;
    std::string userUuid;
    std::string name;
    std::string description;
    std::string apiKey;
    std::string salt;
    uint64_t expiresOn = 0;
    // A wrapper, not a bare vector: the individual rights are at rights.acls.
    ApiKeyAccessRightList rights;
    uint64_t lastUse = 0;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

// Holds complete entries, each with its apiKey and salt members.
struct ApiKeyEntryList {
    std::vector<ApiKeyEntry> apiKeys;

    void to_json(Poco::JSON::Object &Obj) const;
    bool from_json(const Poco::JSON::Object::Ptr &Obj);
};

} // namespace Tarvelo::SecurityObjects
