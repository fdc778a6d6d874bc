// The provisioning object model in the data-object harness: every structure, and
// the inputs that make its readers fail.

#include "ObjectHarness.h"

#include "RESTObjects/RESTAPI_ProvObjects.h"

namespace {

using namespace ObjectHarness;
namespace PO = Tarvelo::ProvObjects;

const char *const Family = "ProvObjects";

// Lists of a structure that carries the common header: the header's notes are
// appended on a second read, its tags replaced.
ListRules WithHeader(std::vector<std::string> Appended = {}, std::vector<std::string> Replaced = {}) {
    Appended.push_back("notes");
    Replaced.push_back("tags");
    return {std::move(Appended), std::move(Replaced)};
}

const RegisterObjects ProvEntries({
    Entry<PO::ObjectInfo>(Family, "ObjectInfo", WithHeader()),
    Entry<PO::DeviceRules>(Family, "DeviceRules"),
    // entities, venues, management policies and roles
    Entry<PO::ManagementPolicyEntry>(Family, "ManagementPolicyEntry", {{}, {"users", "resources", "access"}}),
    Entry<PO::ManagementPolicy>(Family, "ManagementPolicy", WithHeader({"entries"}, {"inUse"})),
    Entry<PO::Entity>(Family, "Entity",
                      WithHeader({}, {"venues", "children", "contacts", "locations", "deviceConfiguration", "devices",
                                      "sourceIP", "variables", "managementPolicies", "managementRoles", "maps",
                                      "configurations"})),
    Entry<PO::DiGraphEntry>(Family, "DiGraphEntry"),
    Entry<PO::Venue>(Family, "Venue",
                     WithHeader({"topology"}, {"children", "devices", "deviceConfiguration", "contacts", "sourceIP",
                                               "variables", "managementPolicies", "managementRoles", "maps",
                                               "configurations", "boards"})),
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
    Entry<PO::Location>(Family, "Location", WithHeader({}, {"addressLines", "phones", "mobiles", "inUse"})),
    Entry<PO::OperatorLocation>(Family, "OperatorLocation", WithHeader({}, {"addressLines", "phones", "mobiles"})),
    Entry<PO::SubLocation>(Family, "SubLocation", {{}, {"addressLines", "phones", "mobiles"}}),
    Entry<PO::OperatorLocationList>(Family, "OperatorLocationList", {{"locations"}, {}}),
    Entry<PO::Contact>(Family, "Contact", WithHeader({}, {"mobiles", "phones", "inUse"})),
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
                                WithHeader({"configuration"}, {"location/addressLines", "location/phones",
                                                               "location/mobiles", "contact/mobiles",
                                                               "contact/phones"})),
    Entry<PO::SubscriberDeviceList>(Family, "SubscriberDeviceList", {{"subscriberDevices"}, {}}),
});

} // namespace
