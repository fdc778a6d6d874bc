// The gateway object model in the data-object harness: every structure, and
// the inputs that make its readers fail.

#include "ObjectHarness.h"

#include "RESTObjects/RESTAPI_GWobjects.h"

namespace {

using namespace ObjectHarness;
namespace GW = Tarvelo::GWObjects;

// Entry names are unique only within a family: Dashboard is registered here and under CertObjects
// as well, and this string keeps the two fixtures and lookups apart. In the failure table, the
// values expected for keys that were not reached are the structure's defaults, which are not
// always zero. With port 70000, beyond the 65535 that 16 bits hold, RadiusProxyServerEntry stops
// at port: port and weight stay 0, and radsecPort stays 2083 although the document says 2090.
// Likewise a ScriptEntry whose timeout is text keeps 30. Changing such a default means changing
// both the entry and these cases.
const char *const Family = "GWObjects";

// Each With call replaces its whole list or text, so all keys of one kind go into a single call,
// as with the nine unread keys of Device. For those, the expected text takes the fresh value:
// whatever the fixture gives for modified, the result must show what a new Device writes. An empty
// first brace, as in DefaultConfiguration, means that no list is appended to and modelIds is
// replaced. RadiusProxyPool needs six paths because three nested configurations each hold servers,
// which are appended, and methodParameters, which are replaced; RadiusProxyPoolList needs only
// pools, since the rest lies inside that array.
const RegisterObjects GatewayEntries({
    Entry<GW::Device>(Family, "Device", {{"notes"}, {}})
        .WithNotRead({"UUID", "createdTimestamp", "lastConfigurationChange", "lastConfigurationDownload",
                      "lastFWUpdate", "firmware", "fwUpdatePolicy", "devicePassword", "modified"})
        .WithEmbedded({"configuration"}),
    Entry<GW::Statistics>(Family, "Statistics").WithEmbedded({"data"}),
    Entry<GW::Capabilities>(Family, "Capabilities").WithEmbedded({"capabilities"}),
    Entry<GW::DeviceLog>(Family, "DeviceLog").WithEmbedded({"data"}),
    Entry<GW::HealthCheck>(Family, "HealthCheck").WithEmbedded({"values"}),
    Entry<GW::CapabilitiesModel>(Family, "CapabilitiesModel"),
    Entry<GW::DefaultConfiguration>(Family, "DefaultConfiguration", {{}, {"modelIds"}})
        .WithNotRead({"created", "lastModified"})
        .WithEmbedded({"configuration"}),
    Entry<GW::CommandDetails>(Family, "CommandDetails").WithEmbedded({"details", "results"}),
    Entry<GW::BlackListedDevice>(Family, "BlackListedDevice"),
    Entry<GW::ConnectionState>(Family, "ConnectionState")
        .WithDefaults(R"({"verifiedCertificate": "NO_CERTIFICATE"})"),
    Entry<GW::DeviceConnectionStatistics>(Family, "DeviceConnectionStatistics"),
    Entry<GW::RttySessionDetails>(Family, "RttySessionDetails"),
    Entry<GW::Dashboard>(Family, "Dashboard").WithDefaults(R"({"snapshot": 0, "numberOfDevices": 0})"),
    Entry<GW::ScriptRequest>(Family, "ScriptRequest"),
    Entry<GW::ScriptEntry>(Family, "ScriptEntry", {{}, {"restricted"}})
        .WithDefaults(R"({"timeout": 30, "deferred": false, "restricted": []})"),
    Entry<GW::ScriptEntryList>(Family, "ScriptEntryList", {{"scripts"}, {}}),
    Entry<GW::RadiusProxyServerEntry>(Family, "RadiusProxyServerEntry", {{}, {"radsecCacerts", "radsecRealms"}})
        .WithDefaults(R"({"port": 0, "radsecPort": 2083, "radsec": false, "ignore": false})"),
    Entry<GW::RadiusProxyServerConfig>(Family, "RadiusProxyServerConfig", {{"servers"}, {"methodParameters"}})
        .WithDefaults(R"({"monitor": false})"),
    Entry<GW::RadiusProxyPool>(Family, "RadiusProxyPool",
                               {{"authConfig/servers", "acctConfig/servers", "coaConfig/servers"},
                                {"authConfig/methodParameters", "acctConfig/methodParameters",
                                 "coaConfig/methodParameters"}})
        .WithDefaults(R"({"useByDefault": false, "authConfig/monitor": false})"),
    Entry<GW::RadiusProxyPoolList>(Family, "RadiusProxyPoolList", {{"pools"}, {}}),
});

// Gateway readers catch the library's exceptions silently: false, nothing
// printed, the keys before the failing one read.
const RegisterFailures GatewayFailures({
    {"TimeoutThatIsText", Family, "ScriptEntry",
     R"({"id": "s1", "name": "n", "description": "d", "uri": "u", "content": "c", "version": "v", "type": "t",
         "created": 1, "modified": 2, "author": "ann", "restricted": ["root"], "deferred": true,
         "timeout": "soon", "defaultUploadURI": "x"})",
     false, "",
     R"({"id": "s1", "author": "ann", "restricted/0": "root", "deferred": true, "timeout": 30,
         "defaultUploadURI": ""})"},
    {"PortBeyondSixteenBits", Family, "RadiusProxyServerEntry",
     R"({"name": "r1", "ip": "192.0.2.1", "port": 70000, "weight": 3, "radsecPort": 2090})", false, "",
     R"({"name": "r1", "ip": "192.0.2.1", "port": 0, "weight": 0, "radsecPort": 2083})"},
    {"RadsecPortNegative", Family, "RadiusProxyServerEntry",
     R"({"name": "r1", "port": 1812, "radsec": true, "radsecPort": -1, "radsecSecret": "s"})", false, "",
     R"({"name": "r1", "port": 1812, "radsec": true, "radsecPort": 2083, "radsecSecret": ""})"},
    {"ServerThatCannotBeRead", Family, "RadiusProxyServerConfig",
     R"({"strategy": "w", "servers": [{"name": "r1", "port": 99999, "secret": "s"}, {"name": "r2"}]})", true, "",
     R"({"strategy": "w", "servers/0/name": "r1", "servers/0/port": 0, "servers/0/secret": "",
         "servers/1/name": "r2"})"},
    {"NoteThatIsNoObject", Family, "Device",
     R"({"serialNumber": "sn", "macAddress": "m", "configuration": {"a": 1}, "notes": [{"note": "n"}, 3],
         "manufacturer": "x", "locale": "fr"})",
     false, "",
     R"({"serialNumber": "sn", "macAddress": "m", "configuration": {"a": 1}, "notes/0/note": "n",
         "manufacturer": "", "locale": ""})"},
    {"CreatedThatIsText", Family, "BlackListedDevice",
     R"({"serialNumber": "sn", "author": "ann", "reason": "r", "created": "yesterday"})", false, "",
     R"({"serialNumber": "sn", "author": "ann", "reason": "r", "created": 0})"},
    {"PoolThatIsNull", Family, "RadiusProxyPoolList", R"({"pools": [{"name": "p1"}, null, {"name": "p3"}]})",
     false, "", R"({"pools/0/name": "p1"})"},
});

} // namespace
