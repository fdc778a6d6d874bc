// The security object model in the data-object harness: every structure, and
// the inputs that make its readers fail.

#include "ObjectHarness.h"

#include "RESTObjects/RESTAPI_SecurityObjects.h"

namespace {

using namespace ObjectHarness;
namespace SO = Tarvelo::SecurityObjects;

// Supplies the generic data-object tests with the security structures and with documents that make
// their readers stop. Two namespace-scope constants do the work, and their constructors run during
// static initialisation, before the tests start. The first describes each structure once, and the
// second lists failing reads, one test per row. A row finds its structure by family and name, so
// both must match an entry of the first table. Family is the shared half of that key and also
// begins the name of each failure test.
const char *const Family = "SecurityObjects";

// The braces after a name hold two lists of paths: arrays that a second read appends to, then
// arrays that it replaces. Reading the UserInfo fixture twice must give every note and mobile
// twice but lastPasswords once. The paths must name exactly the arrays the fixture holds inside
// objects, or the check of declared lists fails. They stop at the first array, so UserInfoList
// names "users" and not the notes of each user. A structure that embeds another repeats its paths
// with a prefix, as UserInfoAndPolicy does with "userInfo/".
const RegisterObjects SecurityEntries({
    Entry<SO::NoteInfo>(Family, "NoteInfo"),
    Entry<SO::AclTemplate>(Family, "AclTemplate"),
    Entry<SO::WebToken>(Family, "WebToken"),
    Entry<SO::MobilePhoneNumber>(Family, "MobilePhoneNumber"),
    Entry<SO::MfaAuthInfo>(Family, "MfaAuthInfo"),
    Entry<SO::UserLoginLoginExtensions>(Family, "UserLoginLoginExtensions", {{"mobiles"}, {}}),
    Entry<SO::UserInfo>(Family, "UserInfo", {{"notes", "userTypeProprietaryInfo/mobiles"}, {"lastPasswords"}}),
    Entry<SO::UserInfoAndPolicy>(Family, "UserInfoAndPolicy",
                                 {{"userInfo/notes", "userInfo/userTypeProprietaryInfo/mobiles"},
                                  {"userInfo/lastPasswords"}}),
    Entry<SO::MFAChallengeRequest>(Family, "MFAChallengeRequest"),
    Entry<SO::MFAChallengeResponse>(Family, "MFAChallengeResponse"),
    Entry<SO::UserInfoList>(Family, "UserInfoList", {{"users"}, {}}),
    Entry<SO::InternalServiceInfo>(Family, "InternalServiceInfo"),
    Entry<SO::InternalSystemServices>(Family, "InternalSystemServices", {{"services"}, {}}),
    Entry<SO::SystemEndpoint>(Family, "SystemEndpoint"),
    Entry<SO::SystemEndpointList>(Family, "SystemEndpointList", {{"endpoints"}, {}}),
    Entry<SO::ProfileAction>(Family, "ProfileAction"),
    Entry<SO::SecurityProfile>(Family, "SecurityProfile", {{"policy", "notes"}, {}}),
    Entry<SO::SecurityProfileList>(Family, "SecurityProfileList", {{"profiles"}, {}}),
    Entry<SO::ActionLink>(Family, "ActionLink", {{"variables"}, {}}),
    Entry<SO::Preferences>(Family, "Preferences", {{"data"}, {}}),
    Entry<SO::SubMfaConfig>(Family, "SubMfaConfig"),
    Entry<SO::Token>(Family, "Token"),
    Entry<SO::LoginRecordInfo>(Family, "LoginRecordInfo"),
    Entry<SO::ApiKeyAccessRight>(Family, "ApiKeyAccessRight"),
    Entry<SO::ApiKeyAccessRightList>(Family, "ApiKeyAccessRightList", {{"acls"}, {}}),
    Entry<SO::ApiKeyEntry>(Family, "ApiKeyEntry", {{"rights/acls"}, {}}),
    Entry<SO::ApiKeyEntryList>(Family, "ApiKeyEntryList", {{"apiKeys"}, {}}),
});

// A user record whose "lastLogin" cannot be read: the keys before it in the
// reading order are taken, the others keep their defaults.
const char *const UserWithBadLastLogin = R"({
    "id": "u1", "email": "ann@example.com", "locale": "en", "owner": "o1", "userRole": "ADMIN",
    "securityPolicy": "strict", "userTypeProprietaryInfo": {"mfa": {"enabled": true, "method": "sms"}},
    "validationDate": 11, "creationDate": 12, "lastLogin": "soon", "lastEmailCheck": 13,
    "validated": true, "currentPassword": "hash", "modified": 14})";

// The keys here are paths into the object as written after the failed read, and members that are
// not named go unchecked. userRole goes in as "ADMIN" and comes out as "admin", the spelling the
// writer uses. lastEmailCheck is 0 although the document gives 13, because the reader stops at
// lastLogin and does not come back for later keys. A change of the reading order in UserInfo moves
// members across that boundary and has to be followed here.
const char *const UserKeptBeforeLastLogin = R"({
    "id": "u1", "email": "ann@example.com", "locale": "en", "owner": "o1", "userRole": "admin",
    "securityPolicy": "strict", "userTypeProprietaryInfo/mfa/enabled": true,
    "validationDate": 11, "creationDate": 12, "lastLogin": 0, "lastEmailCheck": 0,
    "validated": false, "currentPassword": "", "modified": 0})";

// Each row gives a label, family, structure, document, expected result, expected standard output
// and the members to compare. The result tells where the failure stopped. A list element that is
// no object fails the reader that holds the list: the note 5 gives false, note "a" stays and
// location is never reached. An element that is an object but cannot be read fails only its own
// reader: the note with created "x" prints the NoteInfo line and stays in the list with defaults,
// while note "b" and location are still read and the outer result is true.
const RegisterFailures SecurityFailures({
    {"NumberThatIsText", Family, "UserInfo", UserWithBadLastLogin, false, "Cannot parse: UserInfo\n",
     UserKeptBeforeLastLogin},
    {"NoteThatIsNoObject", Family, "UserInfo",
     R"({"id": "u1", "notes": [{"note": "a"}, 5], "location": "l1", "modified": 3})", false,
     "Cannot parse: UserInfo\n", R"({"id": "u1", "notes/0/note": "a", "location": "", "modified": 0})"},
    {"NoteThatCannotBeRead", Family, "UserInfo",
     R"({"notes": [{"created": "x", "note": "a"}, {"note": "b"}], "location": "l1"})", true,
     "Cannot parse: NoteInfo\n",
     R"({"notes/0/created": 0, "notes/0/note": "", "notes/1/note": "b", "location": "l1"})"},
    {"UserRecordThatCannotBeRead", Family, "UserInfoAndPolicy",
     std::string(R"({"tokenInfo": {"access_token": "at", "expires_in": 60}, "userInfo": )") +
         UserWithBadLastLogin + "}",
     true, "Cannot parse: UserInfo\n",
     R"({"tokenInfo/access_token": "at", "tokenInfo/expires_in": 60, "userInfo/id": "u1",
         "userInfo/creationDate": 12, "userInfo/lastLogin": 0, "userInfo/validated": false})"},
    {"NegativeLifetime", Family, "WebToken",
     R"({"aclTemplate": {"Delete": false}, "access_token": "at", "token_type": "Bearer", "expires_in": -1,
         "created": 5, "username": "ann"})",
     false, "Cannot parse: WebToken\n",
     R"({"aclTemplate/Delete": false, "aclTemplate/Read": true, "access_token": "at", "token_type": "Bearer",
         "expires_in": 0, "created": 0, "username": ""})"},
    {"PhoneThatIsNull", Family, "UserLoginLoginExtensions",
     R"({"mobiles": [{"number": "1"}, null], "mfa": {"enabled": true}, "authenticatorSecret": "s"})", false,
     "Cannot parse: UserLoginLoginExtensions\n",
     R"({"mobiles/0/number": "1", "mfa/enabled": false, "authenticatorSecret": ""})"},
    {"UserThatCannotBeRead", Family, "UserInfoList", R"({"users": [{"id": "a", "lastLogin": "x"}, {"id": "b"}]})",
     true, "Cannot parse: UserInfo\n", R"({"users/0/id": "a", "users/1/id": "b"})"},
    {"IdThatIsText", Family, "SystemEndpoint", R"({"type": "zusec", "id": "nine", "uri": "https://s"})",
     false, "Cannot parse: SystemEndpoint\n",
     R"({"type": "zusec", "id": 0, "vendor": "Tarvelo", "uri": "", "authenticationType": "internal_v1"})"},
    {"PolicyElementThatIsNoObject", Family, "SecurityProfile",
     R"({"id": 4, "name": "ops", "description": "d", "policy": [{"resource": "r", "access": "move"}, 5],
         "role": "admin", "notes": [{"note": "n"}]})",
     false, "Cannot parse: SecurityProfile\n",
     R"({"id": 4, "name": "ops", "description": "d", "policy": [{"resource": "r", "access": "MOVE"}],
         "role": "", "notes": []})"},
    {"VariableWithNullTag", Family, "ActionLink",
     R"({"id": "al", "action": 2, "variables": [{"value": "v"}, {"tag": null, "value": "w"}], "locale": "fr"})",
     false, "Cannot parse: ActionLink\n",
     R"({"id": "al", "action": 2, "variables": [{"tag": "", "value": "v"}], "locale": ""})"},
    {"PreferenceThatIsNoObject", Family, "Preferences", R"({"id": "u1", "modified": 9, "data": ["dark"]})",
     false, "Cannot parse: Preferences\n", R"({"id": "u1", "modified": 9, "data": []})"},
    {"RightThatIsNoObject", Family, "ApiKeyEntry",
     R"({"id": "k1", "rights": {"acls": [{"service": "zugw", "access": "read"}, "x"]}, "lastUse": 7})", true,
     "Cannot parse: ApiKeyAccessRightList\n",
     R"({"id": "k1", "rights": {"acls": [{"service": "zugw", "access": "read"}]}, "lastUse": 7})"},
});

} // namespace
