// What the generic harness does not show about the provisioning objects: the
// enumerations' texts, fixed defaults, the type read from a location or a
// contact, the embedded device rules, the report, and how a header is filled
// on behalf of a user when an object is created or updated.

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Poco/Exception.h"
#include "Poco/UUID.h"

#include "ObjectHarness.h"
#include "RESTObjects/RESTAPI_ProvObjects.h"
#include "framework/utils.h"

using namespace Tarvelo;
using namespace Tarvelo::ProvObjects;
using ObjectHarness::Compact;
using ObjectHarness::Parse;
using ObjectHarness::Written;
using SecurityObjects::NoteInfo;

namespace {

// The compact JSON text of what Value writes under Key.
template <typename T> std::string WrittenAt(const T &Value, const std::string &Key) {
    // Text values keep their JSON quotes, which is why expected values are written as
    // R"("UNKNOWN")".
    return Compact(Parse(Written(Value))->get(Key));
}

bool IsUuid(const std::string &Text) {
    Poco::UUID U;
    // A UUID in its usual form has 32 hex digits and 4 dashes. The length is checked as well
    // because tryParse also accepts the digits without dashes.
    return Text.size() == 36 && U.tryParse(Text);
}

// The texts of each enum in value order, as the service's peers write them.
const std::vector<std::string> LocationTexts = {"SERVICE", "EQUIPMENT", "AUTO",     "MANUAL",
                                                "SPECIAL", "UNKNOWN",   "CORPORATE"};
// A text's position is its enumerator's value, so the order matters in both lists. UNKNOWN is the
// last contact type (8) but not the last location type (5), and CORPORATE is 7 here but 6 for
// locations.
const std::vector<std::string> ContactTexts = {"SUBSCRIBER", "USER",      "INSTALLER",
                                               "CSR",        "MANAGER",   "BUSINESSOWNER",
                                               "TECHNICIAN", "CORPORATE", "UNKNOWN"};

std::string Lower(std::string S) {
    // std::tolower is undefined for negative values other than EOF, and a plain char may be
    // negative, hence the cast to unsigned char.
    for (auto &C : S)
        C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return S;
}

} // namespace

// ---- enumerations ---------------------------------------------------------------

TEST(ProvTypes, EveryValueHasItsNameAndIsReadBackInAnyCase) {
    // The loop index doubles as the enumerator's value, and each value is taken to text and back,
    // once in the listed case and once in lower case.
    for (uint32_t V = 0; V < LocationTexts.size(); ++V) {
        const auto Type = static_cast<LocationType>(V);
        EXPECT_EQ(to_string(Type), LocationTexts[V]);
        EXPECT_EQ(location_from_string(LocationTexts[V]), Type);
        EXPECT_EQ(location_from_string(Lower(LocationTexts[V])), Type);
    }
    for (uint32_t V = 0; V < ContactTexts.size(); ++V) {
        const auto Type = static_cast<ContactType>(V);
        EXPECT_EQ(to_string(Type), ContactTexts[V]);
        EXPECT_EQ(contact_from_string(ContactTexts[V]), Type);
        EXPECT_EQ(contact_from_string(Lower(ContactTexts[V])), Type);
    }
    EXPECT_EQ(location_from_string("Service"), LocationType::SERVICE);
    EXPECT_EQ(contact_from_string("Manager"), ContactType::MANAGER);
}

TEST(ProvTypes, UnknownTextsAndValuesGiveUnknown) {
    // Matching covers the whole text without trimming, so " SERVICE" and "SERVICES" are both
    // unknown. "technician" is a contact type and means nothing to a location.
    for (const char *Text : {"", "SERVICES", " SERVICE", "office", "technician"})
        EXPECT_EQ(location_from_string(Text), LocationType::UNKNOWN) << Text;
    for (const char *Text : {"", "USERS", "csr ", "owner", "equipment"})
        EXPECT_EQ(contact_from_string(Text), ContactType::UNKNOWN) << Text;
    // The location texts cover 0 to 6 and the contact texts 0 to 8, so 7 and 9 are the first
    // values past the end of each.
    EXPECT_EQ(to_string(static_cast<LocationType>(7)), "UNKNOWN");
    EXPECT_EQ(to_string(static_cast<LocationType>(1000)), "UNKNOWN");
    EXPECT_EQ(to_string(static_cast<ContactType>(9)), "UNKNOWN");
}

// ---- the type of a location or a contact ------------------------------------------

// The "type" a location or contact writes after reading Document into one
// whose type was Preset.
template <typename T, typename E> std::string TypeAfterReading(E Preset, const char *Document) {
    T Value;
    // The preset must differ from UNKNOWN, or a type that was reset could not be told from one
    // that was left alone.
    Value.type = Preset;
    EXPECT_TRUE(Value.from_json(Parse(Document))) << Document;
    return WrittenAt(Value, "type");
}

TEST(ProvTypes, LocationAndContactTypeIsReadAsTextAndResetWhenAbsent) {
    // An absent or null type does not leave the member as it was, which is the usual rule for
    // fields; it sets UNKNOWN. A caller that reads a partial document into an existing location
    // therefore loses its type.
    const std::pair<const char *, const char *> LocationCases[] = {
        {R"({"city": "c"})", R"("UNKNOWN")"},           {R"({"type": null})", R"("UNKNOWN")"},
        {R"({"type": "nowhere"})", R"("UNKNOWN")"},     {R"({"type": "equipment"})", R"("EQUIPMENT")"},
        {R"({"type": "CORPORATE"})", R"("CORPORATE")"},
    };
    for (const auto &[Document, Expected] : LocationCases)
        EXPECT_EQ(TypeAfterReading<Location>(LocationType::SERVICE, Document), Expected) << Document;

    const std::pair<const char *, const char *> ContactCases[] = {
        {R"({"title": "t"})", R"("UNKNOWN")"},
        {R"({"type": "technician"})", R"("TECHNICIAN")"},
        {R"({"type": "MANAGER"})", R"("MANAGER")"},
        {R"({"type": "corporate"})", R"("CORPORATE")"},
    };
    for (const auto &[Document, Expected] : ContactCases)
        EXPECT_EQ(TypeAfterReading<Contact>(ContactType::USER, Document), Expected) << Document;
}

TEST(ProvTypes, OperatorAndSubscriberFormsKeepTheTypeTextAsRead) {
    // These structures hold the type as plain text, so nothing is checked or changed to upper
    // case: even a location accepts "technician".
    const auto Doc = Parse(R"({"type": "technician"})");
    OperatorContact OC;
    SubContact SC;
    OperatorLocation OL;
    SubLocation SL;
    SL.type = "kept";
    EXPECT_TRUE(OC.from_json(Doc) && SC.from_json(Doc) && OL.from_json(Doc));
    // With no enumeration in between, the usual rule applies again and the absent key leaves the
    // old text.
    EXPECT_TRUE(SL.from_json(Parse("{}")));
    EXPECT_EQ(OC.type, "technician");
    EXPECT_EQ(SC.type, "technician");
    EXPECT_EQ(OL.type, "technician");
    EXPECT_EQ(SL.type, "kept");
}

// ---- fixed defaults and the embedded device rules -------------------------------------

TEST(ProvDefaults, FreshObjectsWriteTheirFixedDefaults) {
    const std::string Inherit = R"({"firmwareUpgrade":"inherit","rcOnly":"inherit","rrm":"inherit"})";
    // The pairs own their strings because Written and WrittenAt return temporaries; pointers into
    // those would dangle once the table is built.
    const std::pair<std::string, std::string> Cases[] = {
        {Written(DeviceRules{}), Inherit},
        {WrittenAt(Entity{}, "deviceRules"), Inherit},
        {WrittenAt(Venue{}, "deviceRules"), Inherit},
        {WrittenAt(Operator{}, "deviceRules"), Inherit},
        {WrittenAt(InventoryTag{}, "deviceRules"), Inherit},
        {WrittenAt(DeviceConfiguration{}, "deviceRules"), Inherit},
        {WrittenAt(SubscriberDevice{}, "deviceRules"), Inherit},
        {WrittenAt(Operator{}, "defaultOperator"), "false"},
        {WrittenAt(ServiceClass{}, "cost"), "0"},
        {WrittenAt(ServiceClass{}, "defaultService"), "false"},
        {WrittenAt(InventoryTag{}, "doNotAllowOverrides"), "false"},
        {WrittenAt(SubscriberDevice{}, "suspended"), "false"},
        {WrittenAt(Map{}, "visibility"), R"("private")"},
        {WrittenAt(Map{}, "access"), R"({"list":[]})"},
        {Written(ObjectACL{}), R"({"access":0,"roles":{"list":[]},"users":{"list":[]}})"},
        {Written(ObjectInfo{}),
         R"({"created":0,"description":"","id":"","modified":0,"name":"","notes":[],"tags":[]})"},
    };
    for (const auto &[Text, Expected] : Cases)
        EXPECT_EQ(Text, Expected);
}

TEST(ProvDefaults, EmbeddedDeviceRulesChangeOnlyTheKeysGiven) {
    Entity E;
    // A value other than the default shows that reading merges into the existing rules. Had they
    // been rebuilt first, rcOnly would be back at "inherit".
    E.deviceRules.rcOnly = "yes";
    EXPECT_TRUE(E.from_json(Parse(R"({"deviceRules": {"rrm": "off"}})")));
    EXPECT_EQ(E.deviceRules.rcOnly, "yes");
    EXPECT_EQ(E.deviceRules.rrm, "off");
    EXPECT_EQ(E.deviceRules.firmwareUpgrade, "inherit");

    // Null and a value of the wrong shape are ignored without failing the read, so the "off" set
    // above stays in place.
    for (const char *Document : {R"({"deviceRules": null})", R"({"deviceRules": "off"})"}) {
        EXPECT_TRUE(E.from_json(Parse(Document)));
        EXPECT_EQ(E.deviceRules.rrm, "off") << Document;
    }
}

TEST(ProvDefaults, MapKeepsPrivateVisibilityUnlessTheDocumentSaysOtherwise) {
    Map M;
    // This document has no "visibility", so the default has to survive a read and not just
    // construction.
    EXPECT_TRUE(M.from_json(Parse(R"({"data": "d"})")));
    EXPECT_EQ(M.visibility, "private");
    EXPECT_TRUE(M.from_json(Parse(R"({"visibility": "public"})")));
    EXPECT_EQ(M.visibility, "public");
}

// ---- the report -------------------------------------------------------------------------

TEST(ProvReport, WritesCountsInKeyOrderAndResetKeepsTheSnapshot) {
    Report R;
    R.snapshot = 5;
    R.devices = {{"b", 2}, {"a", 1}, {"c", 3}};
    EXPECT_EQ(Written(R), R"({"devices":[{"tag":"a","value":1},{"tag":"b","value":2},{"tag":"c","value":3}],)"
                          R"("snapshot":5})");
    // This reset only empties the counts. The resets of the firmware report and the gateway
    // dashboard also stamp the snapshot with the current time.
    R.reset();
    EXPECT_EQ(R.snapshot, 5u);
    EXPECT_TRUE(R.devices.empty());
}

// ---- filling a header on behalf of a user -------------------------------------------------

class ProvHeader : public testing::Test {
  protected:
    SecurityObjects::UserInfo User;
    ObjectInfo Info;

    using Fill = bool (*)(const Poco::JSON::Object::Ptr &, const SecurityObjects::UserInfo &, ObjectInfo &);
    // Both functions share one signature, so the rules they have in common are tested in one loop.
    // CreateObjectInfo also has a form without a body; the array's element type selects the one
    // with three parameters.
    static constexpr Fill CreateAndUpdate[] = {&CreateObjectInfo, &UpdateObjectInfo};

    // The framework calls this before each test, and the loops below call it again to undo what
    // the previous function did to the header.
    void SetUp() override {
        User.email = "ann@example.com";
        Info.id = "old-id";
        Info.name = "old name";
        Info.description = "old description";
        Info.created = 10;
        Info.modified = 20;
        // The middle note is blank on purpose: creating with a body drops it, while updating and
        // creating without a body keep it.
        Info.notes = {NoteInfo{1, "bob@example.com", "kept"}, NoteInfo{2, "bob@example.com", ""},
                      NoteInfo{3, "eve@example.com", "also kept"}};
        Info.tags = {7, 8};
    }

    // The header is unchanged but for its name.
    void ExpectUnchangedButName() const {
        // The name is left out because it is read first and may already have changed when a call
        // fails; the callers check it themselves.
        EXPECT_EQ(Info.id, "old-id");
        EXPECT_EQ(Info.description, "old description");
        EXPECT_EQ(Info.created, 10u);
        EXPECT_EQ(Info.modified, 20u);
        EXPECT_EQ(Info.notes.size(), 3u);
        EXPECT_EQ(Info.tags, (Types::U64Vec{7, 8}));
    }
};

TEST_F(ProvHeader, AnEmptyNameRefusesCreateAndUpdateAndChangesOnlyTheName) {
    for (const auto Fill : CreateAndUpdate) {
        SetUp();
        // The empty name from the body has already replaced the old one when the call is refused.
        // The description and the notes are not touched, so the check comes before they are read.
        EXPECT_FALSE(Fill(Parse(R"({"name": "", "description": "new", "notes": [{"note": "n"}]})"), User, Info));
        EXPECT_EQ(Info.name, "");
        ExpectUnchangedButName();

        SetUp();
        // What counts is the name the header ends up with: a body without a name is refused too if
        // the header has none.
        Info.name.clear();
        EXPECT_FALSE(Fill(Parse(R"({"description": "new"})"), User, Info));
        ExpectUnchangedButName();
    }
}

TEST_F(ProvHeader, NullNameOrDescriptionRaisesTheLibraryException) {
    for (const auto Fill : CreateAndUpdate) {
        SetUp();
        // Null is not treated as absent here, unlike in the field readers, and the old name stays.
        EXPECT_THROW(Fill(Parse(R"({"name": null})"), User, Info), Poco::Exception);
        EXPECT_EQ(Info.name, "old name");
        ExpectUnchangedButName();

        SetUp();
        // The name is stored before the description is read, so this failure leaves the header
        // with the new name "n". A caller that catches the exception must not take the header for
        // unchanged.
        EXPECT_THROW(Fill(Parse(R"({"name": "n", "description": null})"), User, Info), Poco::Exception);
        EXPECT_EQ(Info.name, "n");
        ExpectUnchangedButName();
    }
}

TEST_F(ProvHeader, CreateRestampsTheHeadersOwnNotesAndGivesANewIdentity) {
    // The clock is read before and after the call, so the creation time can be checked as a range
    // without fixing the time.
    const auto Before = Utils::Now();
    // The name is a number here and is stored as the text "42". The body's id, creation time and
    // tags must have no effect.
    EXPECT_TRUE(CreateObjectInfo(Parse(R"({"name": 42, "description": "new", "notes": [{"note": "from body"}],
                                           "id": "body-id", "created": 1, "tags": [1]})"),
                                 User, Info));
    const auto After = Utils::Now();

    EXPECT_EQ(Info.name, "42");
    EXPECT_EQ(Info.description, "new");
    EXPECT_TRUE(IsUuid(Info.id)) << Info.id;
    EXPECT_GE(Info.created, Before);
    EXPECT_LE(Info.created, After);
    EXPECT_EQ(Info.modified, Info.created);
    EXPECT_EQ(Info.tags, (Types::U64Vec{7, 8}));
    // The blank note is dropped, the body's notes are not taken, the others are
    // stamped with the creation time and the acting user.
    ASSERT_EQ(Info.notes.size(), 2u);
    EXPECT_EQ(Info.notes[0].note, "kept");
    EXPECT_EQ(Info.notes[1].note, "also kept");
    // The surviving notes came from two other users with times 1 and 3; both author and time are
    // overwritten.
    for (const auto &N : Info.notes) {
        EXPECT_EQ(N.created, Info.created);
        EXPECT_EQ(N.createdBy, "ann@example.com");
    }
}

TEST_F(ProvHeader, CreateWithoutNameInTheBodyKeepsTheHeadersName) {
    // An empty body is enough because the header already has a name.
    EXPECT_TRUE(CreateObjectInfo(Parse("{}"), User, Info));
    EXPECT_EQ(Info.name, "old name");
    EXPECT_EQ(Info.description, "old description");
    EXPECT_NE(Info.id, "old-id");
}

TEST_F(ProvHeader, CreateWithoutBodyOnlyStampsTimesAndIdentity) {
    // This form makes no check of the name: it succeeds with an empty one, and it leaves the notes
    // alone, the blank one and the old authors included.
    Info.name.clear();
    const auto Before = Utils::Now();
    EXPECT_TRUE(CreateObjectInfo(User, Info));
    EXPECT_TRUE(IsUuid(Info.id)) << Info.id;
    EXPECT_GE(Info.created, Before);
    EXPECT_EQ(Info.modified, Info.created);
    EXPECT_EQ(Info.name, "");
    ASSERT_EQ(Info.notes.size(), 3u);
    EXPECT_EQ(Info.notes[1].note, "");
    EXPECT_EQ(Info.notes[0].createdBy, "bob@example.com");

    const auto First = Info.id;
    // Each call gives a new id, so calling this again on an existing object would change its
    // identity.
    EXPECT_TRUE(CreateObjectInfo(User, Info));
    EXPECT_NE(Info.id, First);
}

TEST_F(ProvHeader, UpdateKeepsIdentityAndAppendsTheBodysNotes) {
    const auto Before = Utils::Now();
    // The body again offers an id, a creation time and tags, and an update takes none of them.
    EXPECT_TRUE(UpdateObjectInfo(Parse(R"({"name": "new name", "notes": [{"note": "n1"}, {"note": "n2"}],
                                           "id": "body-id", "created": 1, "tags": [1]})"),
                                 User, Info));
    EXPECT_EQ(Info.name, "new name");
    EXPECT_EQ(Info.description, "old description");
    EXPECT_EQ(Info.id, "old-id");
    EXPECT_EQ(Info.created, 10u);
    EXPECT_GE(Info.modified, Before);
    EXPECT_EQ(Info.tags, (Types::U64Vec{7, 8}));
    // The three old notes stay, the blank one included, and the two from the body follow them: 3 +
    // 2 = 5.
    ASSERT_EQ(Info.notes.size(), 5u);
    EXPECT_EQ(Info.notes[1].note, "");
    EXPECT_EQ(Info.notes[2].createdBy, "eve@example.com");
    EXPECT_EQ(Info.notes[3].note, "n1");
    EXPECT_EQ(Info.notes[4].note, "n2");
    // Only the appended notes, at positions 3 and 4, get the acting user and the time of the
    // update.
    for (std::size_t I = 3; I < 5; ++I) {
        EXPECT_EQ(Info.notes[I].createdBy, "ann@example.com");
        EXPECT_GE(Info.notes[I].created, Before);
    }
}

TEST_F(ProvHeader, UpdateGoesOnWhenTheBodysNotesCannotBeRead) {
    // A note that is no object spoils only the notes: none is added, but the description is taken,
    // the modification time moves on and the call still returns true.
    EXPECT_TRUE(UpdateObjectInfo(Parse(R"({"description": "d2", "notes": [5]})"), User, Info));
    EXPECT_EQ(Info.description, "d2");
    EXPECT_EQ(Info.notes.size(), 3u);
    EXPECT_GT(Info.modified, 20u);
}
