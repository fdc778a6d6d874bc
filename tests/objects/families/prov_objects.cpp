// The provisioning object model in the data-object harness: every structure, and
// the inputs that make its readers fail.

#include "ObjectHarness.h"

#include "RESTObjects/RESTAPI_ProvObjects.h"

namespace {

using namespace ObjectHarness;
namespace PO = Tarvelo::ProvObjects;

// Report exists in this family and in AnalyticsObjects, so a lookup needs both strings. The
// failure table shows why it matters whether a structure is the common header or merely carries
// it. ObjectInfo with created as text returns false, with modified at 0 and notes and tags empty.
// ManagementRole with the same bad created returns true: the header stops there, so tags stay
// empty, but managementPolicy, users and venue are still read. A case for a structure with a
// header must therefore expect true when only a header value is bad.
const char *const Family = "ProvObjects";

// Lists of a structure that carries the common header: the header's notes are
// appended on a second read, its tags replaced.
ListRules WithHeader(std::vector<std::string> Appended = {}, std::vector<std::string> Replaced = {}) {
    // Added after the caller's own paths, so ManagementPolicy, which passes entries and inUse,
    // ends up with entries and notes as appended and inUse and tags as replaced. Called without
    // arguments, as for ObjectInfo, the function yields just notes and tags. Callers must leave
    // these two names out or they would be listed twice. It suits only structures that write the
    // header's keys at their own top level: VariableBlockList uses plain braces because its
    // headers lie inside the elements of variableBlocks.
    Appended.push_back("notes");
    // Notes are objects and tags are numbers, which is why they fall on different sides. Reading a
    // document with one note and the tags 4 and 5 twice into the same object leaves two notes but
    // still the tags 4 and 5. With the two names exchanged, the rules would claim one note and
    // four tags after that second read.
    Replaced.push_back("tags");
    // The braces fill ListRules by position, so Appended has to come first, as it is declared
    // there. Both members have the same type, and the compiler would accept them the other way
    // round without a word. The parameters are the function's own copies and are not used again,
    // so they can be moved; without std::move the braces would copy both vectors.
    return {std::move(Appended), std::move(Replaced)};
}

// The same key can fall on either side, so go by what the list holds: variables is appended in
// Operator, ServiceClass and VariableBlock, where it holds objects, but replaced in Entity, Venue
// and DeviceConfiguration. Location and Contact need two rules for type: a new Location writes
// SERVICE, while reading {} into it gives UNKNOWN, so AfterResets turns the fresh text's SERVICE
// into UNKNOWN. SubscriberDevice reaches into its nested location and contact by path. Map names
// access/list but not the users/list inside its elements, which ObjectACL covers.
const RegisterObjects ProvEntries({
    Entry<PO::ObjectInfo>(Family, "ObjectInfo", WithHeader()),
    Entry<PO::DeviceRules>(Family, "DeviceRules"),
    // entities, venues, management policies and roles
    Entry<PO::ManagementPolicyEntry>(Family, "ManagementPolicyEntry", {{}, {"users", "resources", "access"}}),
    Entry<PO::ManagementPolicy>(Family, "ManagementPolicy", WithHeader({"entries"}, {"inUse"})),
    Entry<PO::Entity>(Family, "Entity",
                      WithHeader({}, {"venues", "children", "contacts", "locations", "deviceConfiguration",
                                      "devices", "sourceIP", "variables", "managementPolicies",
                                      "managementRoles", "maps", "configurations"})),
    Entry<PO::DiGraphEntry>(Family, "DiGraphEntry"),
    Entry<PO::Venue>(Family, "Venue",
                     WithHeader({"topology"}, {"children", "devices", "deviceConfiguration", "contacts",
                                               "sourceIP", "variables", "managementPolicies",
                                               "managementRoles", "maps", "configurations", "boards"})),
    Entry<PO::UserInfoDigest>(Family, "UserInfoDigest"),
    Entry<PO::ManagementRole>(Family, "ManagementRole", WithHeader({}, {"users"})),
    Entry<PO::VenueDeviceList>(Family, "VenueDeviceList", {{}, {"devices"}}),
    // operators, service classes and variables
    Entry<PO::Variable>(Family, "Variable"),
    Entry<PO::VariableList>(Family, "VariableList", {{"variables"}, {}}),
    Entry<PO::VariableBlock>(Family, "VariableBlock", WithHeader({"variables"}, {"configurations"})),
    Entry<PO::VariableBlockList>(Family, "VariableBlockList", {{"variableBlocks"}, {}}),
    Entry<PO::Operator>(Family, "Operator", WithHeader({"variables"}, {"managementRoles", "sourceIP"})),
    Entry<PO::OperatorList>(Family, "OperatorList", {{"operators"}, {}}),
    Entry<PO::ServiceClass>(Family, "ServiceClass", WithHeader({"variables"})),
    Entry<PO::ServiceClassList>(Family, "ServiceClassList", {{"serviceClasses"}, {}}),
    // locations and contacts
    Entry<PO::Location>(Family, "Location", WithHeader({}, {"addressLines", "phones", "mobiles", "inUse"}))
        .WithResetWhenAbsent(R"({"type": "UNKNOWN"})")
        .WithDefaults(R"({"type": "SERVICE"})"),
    Entry<PO::OperatorLocation>(Family, "OperatorLocation",
                                WithHeader({}, {"addressLines", "phones", "mobiles"})),
    Entry<PO::SubLocation>(Family, "SubLocation", {{}, {"addressLines", "phones", "mobiles"}}),
    Entry<PO::OperatorLocationList>(Family, "OperatorLocationList", {{"locations"}, {}}),
    Entry<PO::Contact>(Family, "Contact", WithHeader({}, {"mobiles", "phones", "inUse"}))
        .WithResetWhenAbsent(R"({"type": "UNKNOWN"})")
        .WithDefaults(R"({"type": "SUBSCRIBER"})"),
    Entry<PO::OperatorContact>(Family, "OperatorContact", WithHeader({}, {"mobiles", "phones"})),
    Entry<PO::SubContact>(Family, "SubContact", {{}, {"mobiles", "phones"}}),
    Entry<PO::OperatorContactList>(Family, "OperatorContactList", {{"contacts"}, {}}),
    // inventory, device configurations and overrides
    Entry<PO::InventoryTag>(Family, "InventoryTag", WithHeader()),
    Entry<PO::InventoryConfigApplyResult>(Family, "InventoryConfigApplyResult", {{}, {"warnings", "errors"}}),
    Entry<PO::InventoryTagList>(Family, "InventoryTagList", {{"taglist"}, {}}),
    Entry<PO::SerialNumberList>(Family, "SerialNumberList", {{}, {"serialNumbers"}}),
    Entry<PO::DeviceConfigurationElement>(Family, "DeviceConfigurationElement"),
    Entry<PO::DeviceConfiguration>(Family, "DeviceConfiguration",
                                   WithHeader({"configuration"}, {"deviceTypes", "inUse", "variables"})),
    Entry<PO::ConfigurationDetails>(Family, "ConfigurationDetails", {{"configuration"}, {}}),
    Entry<PO::RRMAlgorithmDetails>(Family, "RRMAlgorithmDetails"),
    Entry<PO::RRMDetails>(Family, "RRMDetails", {{"algorithms"}, {}}),
    Entry<PO::ConfigurationOverride>(Family, "ConfigurationOverride"),
    Entry<PO::ConfigurationOverrideList>(Family, "ConfigurationOverrideList", {{"overrides"}, {}}),
    Entry<PO::Report>(Family, "Report"),
    // maps, access lists, usage lists, sign-ups and subscriber devices
    Entry<PO::UuidList>(Family, "UuidList", {{}, {"list"}}),
    Entry<PO::ObjectACL>(Family, "ObjectACL", {{}, {"users/list", "roles/list"}}),
    Entry<PO::ObjectACLList>(Family, "ObjectACLList", {{"list"}, {}}),
    Entry<PO::Map>(Family, "Map", WithHeader({"access/list"})),
    Entry<PO::MapList>(Family, "MapList", {{"list"}, {}}),
    Entry<PO::ExpandedUseEntry>(Family, "ExpandedUseEntry"),
    Entry<PO::ExpandedUseEntryList>(Family, "ExpandedUseEntryList", {{"entries"}, {}}),
    Entry<PO::ExpandedUseEntryMapList>(Family, "ExpandedUseEntryMapList", {{"entries"}, {}}),
    Entry<PO::SignupEntry>(Family, "SignupEntry", WithHeader()),
    Entry<PO::SubscriberDevice>(Family, "SubscriberDevice",
                                WithHeader({"configuration"},
                                           {"location/addressLines", "location/phones", "location/mobiles",
                                            "contact/mobiles", "contact/phones"})),
    Entry<PO::SubscriberDeviceList>(Family, "SubscriberDeviceList", {{"subscriberDevices"}, {}}),
});

// Every reader fails silently: nothing is printed, and what was read before the
// failing key stays. Nested records and list elements fail on their own; an
// element that is not an object ends its list and fails the owner.
const RegisterFailures ProvFailures({
    {"HeaderTimeThatIsText", Family, "ObjectInfo",
     R"({"id": "i1", "name": "n", "description": "d", "created": "soon", "modified": 5,
         "notes": [{"note": "x"}], "tags": [1]})",
     false, "",
     R"({"id": "i1", "name": "n", "description": "d", "created": 0, "modified": 0, "notes": [], "tags": []})"},
    {"HeaderThatCannotBeRead", Family, "ManagementRole",
     R"({"id": "r1", "created": "soon", "tags": [1], "managementPolicy": "mp", "users": ["u"], "venue": "v"})",
     true, "",
     R"({"id": "r1", "created": 0, "tags": [], "managementPolicy": "mp", "users": ["u"], "venue": "v"})"},
    {"EntryThatIsNoObject", Family, "ManagementPolicy",
     R"({"entries": [{"policy": "p"}, 5], "inUse": ["a"], "entity": "e"})", false, "",
     R"({"entries/0/policy": "p", "inUse": [], "entity": ""})"},
    {"CostThatIsText", Family, "ServiceClass",
     R"({"operatorId": "o", "managementPolicy": "mp", "cost": "cheap", "currency": "EUR", "defaultService": true})",
     false, "",
     R"({"operatorId": "o", "managementPolicy": "mp", "cost": 0, "currency": "", "defaultService": false})"},
    {"VariableWithWeightThatIsText", Family, "VariableList",
     R"({"variables": [{"type": "t", "weight": "heavy", "prefix": "p"}, {"type": "u", "weight": 2}]})", true, "",
     R"({"variables/0/type": "t", "variables/0/weight": 0, "variables/0/prefix": "", "variables/1/type": "u",
         "variables/1/weight": 2})"},
    {"LocationThatIsNumber", Family, "OperatorLocationList", R"({"locations": [{"city": "c"}, 3]})", false,
     "", R"({"locations/0/city": "c"})"},
    {"ConfigurationElementThatIsNumber", Family, "DeviceConfiguration",
     R"({"managementPolicy": "mp", "subscriberOnly": true, "entity": "e", "venue": "v", "subscriber": "s",
         "configuration": [{"name": "c1"}, 7], "deviceRules": {"rrm": "on"}})",
     false, "",
     R"({"managementPolicy": "mp", "subscriberOnly": true, "entity": "e", "venue": "v", "subscriber": "s",
         "configuration/0/name": "c1", "deviceRules/rrm": "inherit"})"},
    {"AccessEntryWithAccessThatIsText", Family, "Map",
     R"({"access": {"list": [{"users": {"list": ["u"]}, "access": "all"}, {"access": 2}]}, "managementPolicy": "mp",
         "venue": "v"})",
     true, "",
     R"({"access/list/0/users/list": ["u"], "access/list/0/access": 0, "access/list/1/access": 2,
         "managementPolicy": "mp", "venue": "v"})"},
    {"AccessEntryThatIsNoObject", Family, "Map",
     R"({"access": {"list": [{"access": 1}, "x", {"access": 3}]}, "managementPolicy": "mp", "venue": "v"})",
     true, "",
     R"({"access/list": [{"access": 1, "roles": {"list": []}, "users": {"list": []}}], "managementPolicy": "mp",
         "venue": "v"})"},
    {"ErrorThatIsText", Family, "SignupEntry",
     R"({"email": "e", "status": "s", "error": "bad", "statusCode": 4, "deviceID": "d", "registrationId": "r",
         "operatorId": "o"})",
     false, "",
     R"({"email": "e", "status": "s", "error": 0, "statusCode": 0, "deviceID": "", "registrationId": "",
         "operatorId": ""})"},
    {"NestedLocationThatCannotBeRead", Family, "SubscriberDevice",
     R"({"location": {"city": "c", "phones": ["p", null], "geoCode": "g"}, "contact": {"accessPIN": 1234},
         "suspended": true})",
     true, "",
     R"({"location/city": "c", "location/phones": ["p"], "location/geoCode": "", "contact/accessPIN": "1234",
         "suspended": true})"},
});

} // namespace
