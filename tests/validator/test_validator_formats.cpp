// The configuration validator's custom string formats, each with the message it
// refuses a value with, the built-in schema's skeleton, and the country-code table.

#include <map>
#include <regex>
#include <stdexcept>

#include <gtest/gtest.h>

#include "framework/ConfigurationValidator.h"
#include "framework/CountryCodes.h"
#include "framework/JsonSchema.h"

using namespace Tarvelo;

namespace {

// Feeds names and values to ConfigurationValidator::my_format_checker, which has no result but its
// exception: returning means accepted, std::invalid_argument means refused. Each table row becomes
// one run of the parameterised test, which also compares the exception's text with the value
// followed by the row's message. The tests after it call the address predicates directly, probe
// the built-in schema with the same checker, and pin the country table's size, order and
// duplicates. They only read the tables they look at, so they can run in any order.
struct FormatCase {
    std::string Format, Value;
    bool Valid;
    std::string Message; // what follows the value when it is refused
};

// GoogleTest finds this through the argument's namespace and uses it to show the row in its
// output; without it a failing row would appear as raw bytes. Keep it in the same namespace as
// FormatCase.
std::ostream &operator<<(std::ostream &O, const FormatCase &C) {
    return O << C.Format << " \"" << C.Value << "\"";
}

class CustomFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(CustomFormats, AcceptOrRefuseWithTheirMessage) {
    const auto &C = GetParam();
    if (C.Valid) {
        EXPECT_NO_THROW(ConfigurationValidator::my_format_checker(C.Format, C.Value));
        return;
    }
    // Only std::invalid_argument counts as a refusal. Another exception, such as std::out_of_range
    // from a number conversion, leaves the test body and fails the row.
    try {
        ConfigurationValidator::my_format_checker(C.Format, C.Value);
        ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument &E) {
        // A row with an empty Message checks only that the value is refused, not the wording. The
        // rows that fall through to the standard formats use this.
        if (!C.Message.empty())
            EXPECT_EQ(E.what(), C.Value + C.Message);
    }
}

const std::string Cidr4Msg{" is not a valid CIDR IPv4: should be something like 192.168.0.0/16."};
const std::string Cidr6Msg{" is not a valid CIDR IPv6: should be something like 2e60:3500::/64."};
const std::string CidrMsg{" is not a valid CIDR IPv6/IPv4: should be something like 2e60:3500::/64."};
const std::string MacMsg{" is not a valid MAC: should be something like 11:22:33:44:55:66"};
const std::string TimeoutMsg{" is not a proper timeout value: 6d, 300m, 24h, 84000s, infinite"};
const std::string FqdnMsg{" is not a proper FQDN."};
const std::string B64Msg{" is not a base64 encoded value."};
const std::string UriMsg{" is not a valid URI: should be something like https://www.example.com."};
const std::string PortMsg{
    " is not a valid port range: should an integer between 1-65535 or a port range like post-port."};
const std::string IpMsg{" is not a valid IP address."};

// Several rows sit on limits. The longest name starts as 192 letters, whose positions 63, 127 and
// 191 become dots, giving three labels of 63; 57 more letters and ".com" make 192 + 57 + 4 = 253
// characters. The values of 1 << 20 characters must be refused normally, which a matcher recursing
// for each character, as std::regex may, could fail to do by exhausting the stack. The 20-digit
// prefix and 23-digit port exceed 64 bits and must still end in the ordinary message, not in an
// overflow exception.
INSTANTIATE_TEST_SUITE_P(
    Table, CustomFormats,
    ::testing::Values(
        FormatCase{"nx-cidr4", "192.168.0.0/16", true, ""}, FormatCase{"nx-cidr4", "10.0.0.1/32", true, ""},
        FormatCase{"nx-cidr4", "0.0.0.0/0", true, ""}, FormatCase{"nx-cidr4", "10.0.0.0/33", false, Cidr4Msg},
        FormatCase{"nx-cidr4", "10.0.0.0/abc", true, ""}, // reads as 0
        FormatCase{"nx-cidr4", "10.0.0.0/", true, ""},    // empty prefix reads as 0
        FormatCase{"nx-cidr4", "10.0.0.0", false, Cidr4Msg},
        FormatCase{"nx-cidr4", "10.0.0.0/8/8", false, Cidr4Msg},
        FormatCase{"nx-cidr4", "2e60:3500::/64", false, Cidr4Msg},
        FormatCase{"nx-cidr4", "10.0.0.0/99999999999999999999", false, Cidr4Msg},
        FormatCase{"nx-cidr6", "2e60:3500::/64", true, ""}, FormatCase{"nx-cidr6", "::/48", true, ""},
        FormatCase{"nx-cidr6", "2e60:3500::/32", false, Cidr6Msg},
        FormatCase{"nx-cidr6", "2e60:3500::/129", false, Cidr6Msg},
        FormatCase{"nx-cidr6", "10.0.0.0/64", false, Cidr6Msg}, FormatCase{"nx-cidr", "10.0.0.0/8", true, ""},
        FormatCase{"nx-cidr", "2e60:3500::/64", true, ""},
        FormatCase{"nx-cidr", "2e60:3500::/40", false, CidrMsg},
        FormatCase{"nx-mac", "11:22:33:44:55:66", true, ""},
        FormatCase{"nx-mac", "aa-BB-cc-DD-ee-FF", true, ""}, FormatCase{"nx-mac", "11:22-33:44-55:66", true, ""},
        FormatCase{"nx-mac", "1122.3344.5566", false, MacMsg},
        FormatCase{"nx-mac", "11:22:33:44:55", false, MacMsg},
        FormatCase{"nx-mac", "11:22:33:44:55:6g", false, MacMsg}, FormatCase{"nx-timeout", "6d", true, ""},
        FormatCase{"nx-timeout", "300m", true, ""}, FormatCase{"nx-timeout", "84000s", true, ""},
        FormatCase{"nx-timeout", "2w", true, ""}, FormatCase{"nx-timeout", "300", false, TimeoutMsg},
        FormatCase{"nx-timeout", "300 m", false, TimeoutMsg},
        FormatCase{"nx-timeout", "24H", false, TimeoutMsg}, FormatCase{"nx-timeout", "h", false, TimeoutMsg},
        FormatCase{"nx-timeout", "infinite", false, TimeoutMsg},
        FormatCase{"nx-host", "ap.example.com", true, ""}, FormatCase{"nx-host", "192.0.2.1", true, ""},
        FormatCase{"nx-host", "2001:db8::1", true, ""}, FormatCase{"nx-host", "xn--bcher-kva.example", true, ""},
        FormatCase{"nx-host", "AP.Example.com", false, FqdnMsg},
        FormatCase{"nx-host", "localhost", false, FqdnMsg},
        FormatCase{"nx-host", "ap.example.c0m", false, FqdnMsg},
        FormatCase{"nx-fqdn", "portal.example.net", true, ""},
        FormatCase{"nx-fqdn", "192.0.2.1", false, FqdnMsg},
        FormatCase{"nx-fqdn", "-bad.example.net", false, FqdnMsg}, FormatCase{"fqdn", "a.bc", true, ""},
        FormatCase{"fqdn", "under_score.example.net", false, FqdnMsg},
        // Long values: the longest name the pattern allows, and far longer ones.
        FormatCase{"nx-fqdn",
                   std::string(3 * 64, 'a').replace(63, 1, ".").replace(127, 1, ".").replace(191, 1, ".") +
                       std::string(57, 'b') + ".com",
                   true, ""},
        FormatCase{"nx-fqdn", "xn--" + std::string(240, '-') + "a.bc", false, FqdnMsg},
        FormatCase{"nx-host", std::string(1 << 20, 'a') + ".com", false, FqdnMsg},
        FormatCase{"nx-mac", std::string(1 << 20, '1'), false, MacMsg},
        FormatCase{"nx-base64", "QUJD", true, ""}, FormatCase{"nx-base64", "QUI=", true, ""},
        FormatCase{"nx-base64", "  QUJD\n", true, ""}, // surrounding blanks ignored
        FormatCase{"nx-base64", "", true, ""},
        FormatCase{"nx-base64", "QUJDR", false, B64Msg}, // length not a multiple of 4
        FormatCase{"nx-base64", "QU=D", false, B64Msg}, FormatCase{"nx-base64", "QU D", false, B64Msg},
        FormatCase{"nx-base64", "Q===", true, ""}, FormatCase{"nx-base64", "====", false, B64Msg},
        FormatCase{"uri", "https://www.example.com/x?y=1", true, ""},
        FormatCase{"uri", "relative/path", true, ""}, FormatCase{"uri", "http://[::1", false, UriMsg},
        FormatCase{"uri", "http://host:99999999/", false, UriMsg}, FormatCase{"nx-portrange", "80", true, ""},
        FormatCase{"nx-portrange", "8000-8080", true, ""}, FormatCase{"nx-portrange", " 8000 - 8080 ", true, ""},
        FormatCase{"nx-portrange", "9000-80", true, ""}, // order not tested
        FormatCase{"nx-portrange", "1-2-3", true, ""}, FormatCase{"nx-portrange", "0", false, PortMsg},
        FormatCase{"nx-portrange", "65536", false, PortMsg},
        FormatCase{"nx-portrange", "80-", false, PortMsg}, FormatCase{"nx-portrange", "http", false, PortMsg},
        FormatCase{"nx-portrange", "99999999999999999999999", false, PortMsg},
        FormatCase{"ip", "192.0.2.1", true, ""}, FormatCase{"ip", "2001:db8::1", true, ""},
        FormatCase{"ip", "ap.example.com", false, IpMsg}, FormatCase{"nx-ip", "2001:db8::10", true, ""},
        FormatCase{"nx-ip", "192.0.2.300", false, IpMsg},
        // Everything else goes to the standard formats.
        FormatCase{"hostname", "Host-1.example", true, ""}, FormatCase{"hostname", "host_1", false, ""},
        FormatCase{"ipv4", "192.0.2.1", true, ""}, FormatCase{"ipv4", "192.0.2", false, ""},
        FormatCase{"ipv6", "::1", true, ""}, FormatCase{"ipv6", "::g", false, ""},
        FormatCase{"no-such-format", "x", false, ""}));

// ---- built-in schema -------------------------------------------------------------------------

// An IPv4 address is the dotted quad of four decimal numbers 0-255, nothing shorter and
// no other base; the CIDR checks take the same addresses.
TEST(AddressChecks, IPv4IsOnlyTheDottedQuad) {
    struct Case {
        std::string Text;
        bool Valid;
    } Cases[] = {{"192.0.2.1", true},   {"0.0.0.0", true},   {"255.255.255.255", true},
                 {"1", false},          {"1.2", false},      {"1.2.3", false},
                 {"127.1", false},      {"0x7f.1", false},   {"0x7f.0.0.1", false},
                 {"0177.0.0.1", false}, {"01.2.3.4", false}, {"256.0.0.1", false},
                 {"1.2.3.4.5", false},  {"1.2.3.", false},   {" 1.2.3.4", false},
                 {"1.2.3.4 ", false},   {"", false},         {std::string("1.2.3.4\0x", 9), false},
                 {"::1", false}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(IsIPv4(C.Text), C.Valid);
        // The prefix 8 is in range for IPv4, so the result depends on the address alone and must
        // agree with IsIPv4.
        EXPECT_EQ(IsCIDRv4(C.Text + "/8"), C.Valid);
        // IsCIDR takes IPv6 as well, yet "::1/8" must be refused here: 8 is too short a prefix for
        // IPv6, just as the table above refuses /32 and /40.
        EXPECT_EQ(IsCIDR(C.Text + "/8"), C.Valid);
    }
    EXPECT_TRUE(IsIP("::1")) << "the IPv6 check stays";
    EXPECT_TRUE(IsCIDR("2e60:3500::/64"));
    EXPECT_FALSE(IsIP("1.2"));
}

TEST(BuiltInSchema, CompilesWithTheSkeletonTheValidatorExpects) {
    const auto &S = DefaultNexoraSchema;
    EXPECT_EQ(S["$schema"], "http://json-schema.org/draft-07/schema#");
    EXPECT_EQ(S["type"], "object");
    // With neither keyword at the root, no top-level section is compulsory and unknown top-level
    // keys are not refused there.
    EXPECT_FALSE(S.contains("required"));
    EXPECT_FALSE(S.contains("additionalProperties"));
    // An exact count, so adding or removing a definition means changing this number too.
    EXPECT_EQ(S["$defs"].size(), 70u);
    EXPECT_EQ(S["properties"]["radios"]["items"]["$ref"], "#/$defs/radio");
    EXPECT_FALSE(S["properties"].contains("radiosgrep"));
    // Every definition is referenced, and every format it uses is one the checker knows.
    const std::string Text = S.dump();
    // The closing quote is part of the search, so a reference to a longer name that merely begins
    // with this one does not count. A definition that refers only to itself would still pass.
    for (const auto &[Name, Definition] : S["$defs"].items())
        EXPECT_NE(Text.find("\"#/$defs/" + Name + "\""), std::string::npos) << Name;
    // The pattern has no blank after the colon and so depends on the compact form dump() gives
    // without an indent. The iterator below refers to both Text and this regex, so both must
    // outlive the loop.
    const std::regex Format("\"format\":\"([^\"]+)\"");
    int Uses = 0;
    for (std::sregex_iterator It(Text.begin(), Text.end(), Format), End; It != End; ++It) {
        ++Uses;
        try {
            // Only the format's name is being probed. A refusal of the value itself is fine; the
            // test fails only if the message says the format is unknown.
            ConfigurationValidator::my_format_checker((*It)[1], "");
        } catch (const std::invalid_argument &E) {
            EXPECT_EQ(std::string(E.what()).find("unknown string format"), std::string::npos) << E.what();
        }
    }
    // Also guards the loop: if the pattern stopped matching, no format would be checked and
    // nothing else here would notice.
    EXPECT_EQ(Uses, 46);
    JsonSchema::Validator V(nullptr, ConfigurationValidator::my_format_checker);
    EXPECT_NO_THROW(V.SetRootSchema(S));
}

// ---- country codes ---------------------------------------------------------------------------

TEST(CountryCodeTable, ShapeAndLookups) {
    // Fatal on purpose: front(), back() and the indexing below need a filled table.
    ASSERT_EQ(CountryCodes.size(), 249u);
    EXPECT_EQ(CountryCodes.front().code, "US");
    EXPECT_EQ(CountryCodes.back().code, "ZW");
    EXPECT_EQ(CountryCodes.back().name, "Zimbabwe");

    // Gives the first row with the code, or size() if there is none. The callers below use the
    // result as an index straight away, so they may ask only for codes that are in the table.
    auto First = [](const std::string &Code) {
        for (std::size_t i = 0; i < CountryCodes.size(); ++i)
            if (CountryCodes[i].code == Code)
                return i;
        return CountryCodes.size();
    };
    EXPECT_EQ(First("CA"), 2u);
    EXPECT_EQ(CountryCodes[First("CA")].name, "Canada");
    // AN is listed twice, and First can reach only the earlier row, so these two checks go by
    // position, next to AM and NL.
    EXPECT_EQ(CountryCodes[First("AM") + 1].code, "AN");
    EXPECT_EQ(CountryCodes[First("NL") + 1].name, "Netherlands Antilles");

    std::map<std::string, int> Seen;
    for (const auto &C : CountryCodes) {
        EXPECT_EQ(C.code.size(), 2u);
        ++Seen[C.code];
    }
    // 249 rows with 245 distinct codes leave 4 extra rows. The four codes below, at two rows each,
    // account for them, so every other code occurs once.
    EXPECT_EQ(Seen.size(), 245u);
    // operator[] inserts a missing key, so this has to follow the size check.
    for (const char *Twice : {"US", "GB", "CA", "AN"})
        EXPECT_EQ(Seen[Twice], 2) << Twice;

    // None of these codes is among the doubled ones, so First finds their only row. Names are
    // compared exactly, capitals in "And" and "Of" included.
    const std::map<std::string, std::string> Unusual{{"CD", "Congo, Democratic Republic"},
                                                     {"CI", "Cote D'Ivoire"},
                                                     {"GS", "South Georgia And Sandwich Isl."},
                                                     {"HM", "Heard Island & Mcdonald Islands"},
                                                     {"KR", "Korea"},
                                                     {"VA", "Holy See (Vatican City State)"},
                                                     {"VI", "Virgin Islands, U.S."},
                                                     {"BA", "Bosnia And Herzegovina"},
                                                     {"IM", "Isle Of Man"}};
    for (const auto &[Code, Name] : Unusual)
        EXPECT_EQ(CountryCodes[First(Code)].name, Name) << Code;
}

} // namespace
