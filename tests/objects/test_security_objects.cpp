// What the generic harness does not show about the security objects: the
// enumerations' texts, fixed defaults, the token's unread and unwritten
// members, the expiry rule and the note merging.

#include <gtest/gtest.h>

#include "ObjectHarness.h"
#include "RESTObjects/RESTAPI_SecurityObjects.h"
#include "framework/utils.h"

using namespace Tarvelo;
using namespace Tarvelo::SecurityObjects;
using ObjectHarness::CaptureStdout;
using ObjectHarness::Parse;
using ObjectHarness::Written;

// Checks the text conversions, defaults and note handling of the security objects against literal
// texts. The conversion tests walk a table in both directions and then try values outside it. The
// object tests set or read members, write the record as JSON and search the text or parse it
// again. The note tests share a fixture whose list already holds one note, so a case can show both
// what MergeNotes appends and that the earlier note stays untouched.
TEST(SecurityRoles, TextConversionsBothWays) {
    const std::pair<const char *, USER_ROLE> Roles[] = {{"unknown", USER_ROLE::UNKNOWN},
                                                        {"root", USER_ROLE::ROOT},
                                                        {"admin", USER_ROLE::ADMIN},
                                                        {"subscriber", USER_ROLE::SUBSCRIBER},
                                                        {"csr", USER_ROLE::CSR},
                                                        {"system", USER_ROLE::SYSTEM},
                                                        {"installer", USER_ROLE::INSTALLER},
                                                        {"noc", USER_ROLE::NOC},
                                                        {"accounting", USER_ROLE::ACCOUNTING},
                                                        {"partner", USER_ROLE::PARTNER}};
    for (const auto &[Text, Role] : Roles) {
        EXPECT_EQ(UserTypeToString(Role), Text);
        EXPECT_EQ(UserTypeFromString(Text), Role) << Text;
    }
    // A number that belongs to no listed role still gives a text, the one of UNKNOWN.
    EXPECT_EQ(UserTypeToString(static_cast<USER_ROLE>(10)), "unknown");
    // Reading ignores case, although the texts written are all lower case.
    for (const char *Root : {"ROOT", "RoOt"})
        EXPECT_EQ(UserTypeFromString(Root), USER_ROLE::ROOT) << Root;
    // The text is not trimmed: "root " with its trailing blank is not root, and falls back to
    // UNKNOWN like the empty text.
    for (const char *Nothing : {"", "superuser", "root "})
        EXPECT_EQ(UserTypeFromString(Nothing), USER_ROLE::UNKNOWN) << Nothing;

    UserInfo U;
    // The same fallback has to hold when the role is written as part of a record, so the JSON says
    // "unknown" and not 42.
    U.userRole = static_cast<USER_ROLE>(42);
    EXPECT_EQ(Parse(Written(U))->getValue<std::string>("userRole"), "unknown");
}

TEST(SecurityAccessTypes, TextConversionsBothWays) {
    const std::pair<const char *, ResourceAccessType> Types[] = {
        {"NONE", ResourceAccessType::NONE},     {"READ", ResourceAccessType::READ},
        {"MODIFY", ResourceAccessType::MODIFY}, {"DELETE", ResourceAccessType::DELETE},
        {"CREATE", ResourceAccessType::CREATE}, {"TEST", ResourceAccessType::TEST},
        {"MOVE", ResourceAccessType::MOVE}};
    for (const auto &[Text, Type] : Types) {
        EXPECT_EQ(ResourceAccessTypeToString(Type), Text);
        EXPECT_EQ(ResourceAccessTypeFromString(Text), Type) << Text;
    }
    // As with the roles, a number outside the table is written as the harmless "NONE", and below
    // an unlisted text is read as NONE.
    EXPECT_EQ(ResourceAccessTypeToString(static_cast<ResourceAccessType>(7)), "NONE");
    EXPECT_EQ(ResourceAccessTypeFromString("mOvE"), ResourceAccessType::MOVE);
    EXPECT_EQ(ResourceAccessTypeFromString("jump"), ResourceAccessType::NONE);
}

TEST(SecurityDefaults, FreshObjectsWriteTheirFixedDefaults) {
    const std::pair<std::string, const char *> Cases[] = {
        {Written(UserInfo{}), R"("userRole":"unknown")"},
        {Written(WebToken{}),
         R"("aclTemplate":{"Delete":true,"PortalLogin":true,"Read":true,"ReadWrite":true,"ReadWriteCreate":true})"},
        {Written(SystemEndpoint{}), R"("authenticationType":"internal_v1")"},
        {Written(SystemEndpoint{}), R"("vendor":"Tarvelo")"},
        {Written(ProfileAction{}), R"("access":"NONE")"},
        {Written(ApiKeyEntry{}), R"("rights":{"acls":[]})"},
    };
    // Each text is searched for a fragment because the record has other members too. The fragments
    // hold no blanks and list nested keys alphabetically, which is how Poco writes an object by
    // default.
    for (const auto &[Text, Expected] : Cases)
        EXPECT_NE(Text.find(Expected), std::string::npos) << Text << " lacks " << Expected;
}

TEST(SecurityWebToken, ErrorCodeIsNotReadAndIdTokenNeverWritten) {
    WebToken T;
    // Both members start with values that differ from those in the document below (3 against 99,
    // "id-token" against "x"), so an overwrite would show.
    T.id_token_ = "id-token";
    T.errorCode = 3;
    // A text where aclTemplate should be an object does not fail the read, and Read_ keeps the
    // true that a fresh token has.
    EXPECT_TRUE(T.from_json(Parse(R"({"errorCode": 99, "aclTemplate": "all", "id_token": "x"})")));
    EXPECT_EQ(T.errorCode, 3u);
    EXPECT_EQ(T.id_token_, "id-token");
    EXPECT_TRUE(T.acl_template_.Read_);

    // The error code travels one way only: ignored on reading, yet written with the value set in
    // code.
    const auto Out = Parse(Written(T));
    EXPECT_EQ(Out->getValue<uint64_t>("errorCode"), 3u);
    // Searching inside each key, instead of asking for one exact name, also catches a variant such
    // as "id_token_".
    for (const auto &[Key, _] : *Out)
        EXPECT_EQ(Key.find("id_token"), std::string::npos) << Key;
}

TEST(SecurityWebToken, ExpiresWhenItsLifetimeEndsBeforeNow) {
    WebToken T;
    // The lifetime ends at 1000 + 60 = 1060. That second itself still counts as valid, so 1061 is
    // the first time at which the token is expired.
    T.created_ = 1000;
    T.expires_in_ = 60;
    EXPECT_FALSE(T.IsExpired(1059));
    EXPECT_FALSE(T.IsExpired(1060));
    EXPECT_TRUE(T.IsExpired(1061));
}

// GoogleTest builds a new fixture for each test, so every case starts with exactly the one
// existing note, created at 5 by somebody other than Author.
class SecurityMergeNotes : public testing::Test {
  protected:
    UserInfo Author;
    NoteInfoVec Notes{{5, "old@example.com", "existing"}};

    void SetUp() override { Author.email = "ann@example.com"; }

    // The texts of the notes after the existing one, each checked for its stamp.
    std::vector<std::string> Appended(uint64_t From, uint64_t To) const {
        // front() and begin() + 1 need at least one note in the list, which the fixture supplies.
        // A changed first note means that merging touched what was already there.
        EXPECT_EQ(Notes.front().note, "existing");
        EXPECT_EQ(Notes.front().created, 5u);
        std::vector<std::string> Texts;
        for (auto N = Notes.begin() + 1; N != Notes.end(); ++N) {
            EXPECT_EQ(N->createdBy, "ann@example.com");
            // The exact stamp cannot be known, so it is held between a time taken before the merge
            // and one taken after it.
            EXPECT_GE(N->created, From);
            EXPECT_LE(N->created, To);
            Texts.push_back(N->note);
        }
        return Texts;
    }
};

TEST_F(SecurityMergeNotes, StampsEachNoteWithNowAndTheAuthor) {
    const auto Before = Utils::Now();
    // The first note brings its own time and author. Both must be replaced, or the range and
    // author checks in Appended fail.
    EXPECT_TRUE(MergeNotes(Parse(R"({"notes": [{"note": "one", "created": 1, "createdBy": "eve@example.com"},
                                               {"note": "two"}]})"),
                           Author, Notes));
    // The second Now() is evaluated after MergeNotes has returned, which makes it a valid upper
    // bound for the stamps.
    EXPECT_EQ(Appended(Before, Utils::Now()), (std::vector<std::string>{"one", "two"}));
}

TEST_F(SecurityMergeNotes, StopsAtTheFirstElementThatIsNoObject) {
    const auto Before = Utils::Now();
    // The number 5 ends the loop, so "three" is lost although it is well formed. The call still
    // reports success, and "one" stays appended.
    EXPECT_TRUE(MergeNotes(Parse(R"({"notes": [{"note": "one"}, 5, {"note": "three"}]})"), Author, Notes));
    EXPECT_EQ(Appended(Before, Utils::Now()), std::vector<std::string>{"one"});
}

TEST_F(SecurityMergeNotes, KeepsANoteWhoseFieldsCannotBeRead) {
    const auto Before = Utils::Now();
    // Output is captured because the unreadable element shows up only as a line there; the merge
    // itself returns true.
    std::string Out = CaptureStdout([&] {
        EXPECT_TRUE(MergeNotes(Parse(R"({"notes": [{"created": "x", "note": "lost"}, {"note": "two"}]})"),
                               Author, Notes));
    });
    EXPECT_EQ(Out, "Cannot parse: NoteInfo\n");
    // The first element is still appended and stamped, but with an empty text: "lost" does not get
    // through once "created" fails to read.
    EXPECT_EQ(Appended(Before, Utils::Now()), (std::vector<std::string>{"", "two"}));
}

TEST_F(SecurityMergeNotes, AppendsNothingWithoutANotesArray) {
    // A missing member and one of the wrong type are treated alike: nothing to add, and no error.
    for (const char *Body :
         {R"({})", R"({"notes": "text"})", R"({"notes": null})", R"({"notes": {"note": "a"}})"}) {
        EXPECT_TRUE(MergeNotes(Parse(Body), Author, Notes)) << Body;
        EXPECT_EQ(Notes.size(), 1u) << Body;
    }
}

TEST_F(SecurityMergeNotes, ReportsABodyThatCannotBeRead) {
    // A null pointer in place of an object is the failing case. It returns false and prints one
    // line, unlike a body that merely has no notes.
    const auto Out = CaptureStdout([&] { EXPECT_FALSE(MergeNotes(Poco::JSON::Object::Ptr(), Author, Notes)); });
    EXPECT_EQ(Out, "Cannot parse: MergeNotes\n");
    EXPECT_EQ(Notes.size(), 1u);
}

TEST_F(SecurityMergeNotes, ParsedNotesAreStampedTheSameWay) {
    const auto Before = Utils::Now();
    // This overload takes notes that are already parsed. Their times 1 and 2 and their authors,
    // even the empty one, give way to the current time and Author.
    EXPECT_TRUE(MergeNotes(NoteInfoVec{{1, "eve@example.com", "one"}, {2, "", "two"}}, Author, Notes));
    EXPECT_EQ(Appended(Before, Utils::Now()), (std::vector<std::string>{"one", "two"}));
}
