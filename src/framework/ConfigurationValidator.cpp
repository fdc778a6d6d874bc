#include "framework/ConfigurationValidator.h"

#include <arpa/inet.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "Poco/Exception.h"
#include "Poco/Net/IPAddress.h"
#include "Poco/String.h"
#include "Poco/URI.h"
#include "fmt/format.h"

#include "framework/BoundedRegex.h"
#include "framework/JsonSchema.h"
#include "framework/MicroServiceFuncs.h"
#include "framework/utils.h"

namespace Tarvelo {

const nlohmann::json DefaultNexoraSchema = nlohmann::json::parse(NexoraSchemaText);

namespace {

const std::string BuiltInLogLine{"Using Nexora validation from built-in default."};

// Splits at Delimiter, keeping every piece, empty ones (also the last) included.
Types::StringVec SplitAll(const std::string &Text, char Delimiter) {
    Types::StringVec Pieces;
    std::size_t Start = 0;
    for (auto Pos = Text.find(Delimiter); Pos != std::string::npos; Pos = Text.find(Delimiter, Start)) {
        Pieces.push_back(Text.substr(Start, Pos - Start));
        Start = Pos + 1;
    }
    Pieces.push_back(Text.substr(Start));
    return Pieces;
}

// "address/prefix" with an address of the family Check accepts and a prefix length,
// read like atoi (leading digits, none reads as 0), between Low and High.
bool IsCIDROf(const std::string &Subnet, bool (*Check)(const std::string &), long Low, long High) {
    auto Pieces = SplitAll(Subnet, '/');
    if (Pieces.size() != 2 || !Check(Pieces[0]))
        return false;
    long Prefix = std::strtol(Pieces[1].c_str(), nullptr, 10);
    return Prefix >= Low && Prefix <= High;
}

// Digits followed by one unit letter: "6d", "300m", "24h", "84000s", "2w".
bool IsTimeout(const std::string &Value) {
    if (Value.size() < 2 || std::string("dmshw").find(Value.back()) == std::string::npos)
        return false;
    for (std::size_t i = 0; i + 1 < Value.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(Value[i])))
            return false;
    return true;
}

// Base64 characters followed by at most three "=", the length a multiple of 4, blanks
// around the value ignored.
bool IsBase64(const std::string &Value) {
    std::string Text = Poco::trim(Value);
    if (Text.size() % 4 != 0)
        return false;
    std::size_t End = Text.size();
    std::size_t Padding = 0;
    while (End > 0 && Text[End - 1] == '=' && Padding < 3) {
        --End;
        ++Padding;
    }
    for (std::size_t i = 0; i < End; ++i) {
        unsigned char C = Text[i];
        if (!std::isalnum(C) && C != '+' && C != '/')
            return false;
    }
    return true;
}

// Lower-case host names of at least two labels, the last of 2 to 63 letters.
// A value the engine gives up on (it never does on these patterns within the lengths
// let through) is not accepted.
bool IsHostName(const std::string &Value) {
    static const BoundedRegex host_regex(
        "^(?=.{1,254}$)((?=[a-z0-9-]{1,63}\\.)(xn--+)?[a-z0-9]+(-[a-z0-9]+)*\\.)+[a-z]{2,63}$");
    // The pattern itself allows at most 254 characters: longer values are not searched.
    return Value.size() <= 254 && host_regex.FullMatch(Value) == BoundedRegex::Outcome::Match;
}

bool IsMac(const std::string &Value) {
    static const BoundedRegex mac_regex("^([0-9A-Fa-f]{2}[:-]){5}([0-9A-Fa-f]{2})$");
    return Value.size() == 17 && mac_regex.FullMatch(Value) == BoundedRegex::Outcome::Match;
}

bool IsParsableUri(const std::string &Value) {
    try {
        Poco::URI U(Value);
        return true;
    } catch (const Poco::Exception &) {
        return false;
    }
}

// Far deeper than any configuration or schema; walking or printing a document nested
// much deeper (as the error handler prints values) would exhaust the stack.
constexpr int MaxDocumentDepth = 100;

nlohmann::json ParseWithDepthLimit(const std::string &Text) {
    return nlohmann::json::parse(Text, [](int Depth, nlohmann::json::parse_event_t, nlohmann::json &) {
        if (Depth > MaxDocumentDepth)
            throw std::runtime_error("document nested deeper than " + std::to_string(MaxDocumentDepth) +
                                     " levels");
        return true;
    });
}

// A violation line names the offending value, it does not repeat a whole document (or a
// megabyte value) for every violation inside it: the value and its JSON pointer are cut
// after MaxPrintedValue bytes; a longer message (a format check's message starts with the
// value) keeps its first and last bytes.
constexpr std::size_t MaxPrintedValue = 256;
constexpr std::size_t MaxPrintedMessage = 1024;

// The largest position at most Limit that does not split a UTF-8 character of Text.
std::size_t CharacterBoundary(const std::string &Text, std::size_t Limit) {
    while (Limit > 0 && Limit < Text.size() && (static_cast<unsigned char>(Text[Limit]) & 0xC0) == 0x80)
        --Limit;
    return Limit;
}

// Text cut after Limit bytes.
std::string Cut(const std::string &Text, std::size_t Limit) {
    if (Text.size() <= Limit)
        return Text;
    return Text.substr(0, CharacterBoundary(Text, Limit)) + "...";
}

// Text without its middle when longer than Limit: the start and the end say the most.
std::string WithoutMiddle(const std::string &Text, std::size_t Limit) {
    if (Text.size() <= Limit)
        return Text;
    const std::size_t Tail = CharacterBoundary(Text, Text.size() - Limit / 4);
    return Text.substr(0, CharacterBoundary(Text, Limit / 2)) + "..." + Text.substr(Tail);
}

// Appends V as compact JSON to Out, giving up on containers once Out is longer than Limit.
void AppendUpTo(const nlohmann::json &V, std::string &Out, std::size_t Limit) {
    if (!V.is_structured()) {
        Out += V.dump();
        return;
    }
    const bool Object = V.is_object();
    Out += Object ? '{' : '[';
    bool First = true;
    for (auto It = V.begin(); It != V.end() && Out.size() <= Limit; ++It) {
        if (!First)
            Out += ',';
        First = false;
        if (Object)
            Out += nlohmann::json(It.key()).dump() + ":";
        AppendUpTo(*It, Out, Limit);
    }
    Out += Object ? '}' : ']';
}

std::string PrintedValue(const nlohmann::json &V) {
    std::string Text;
    AppendUpTo(V, Text, MaxPrintedValue);
    return Cut(Text, MaxPrintedValue);
}

// Prints every violation and keeps its line for the caller's error text.
class custom_error_handler : public JsonSchema::BasicErrorHandler {
  public:
    void error(const nlohmann::json::json_pointer &Pointer, const nlohmann::json &Instance,
               const std::string &Message) override {
        JsonSchema::BasicErrorHandler::error(Pointer, Instance, Message);
        std::string Line = "ERROR: '" + Cut(nlohmann::json(Pointer.to_string()).dump(), MaxPrintedValue) +
                           "' - '" + PrintedValue(Instance) +
                           "': " + WithoutMiddle(Message, MaxPrintedMessage) + "\n";
        std::cout << Line << std::flush;
        Lines += Line;
    }
    std::string Lines;
};

} // namespace

// Only the dotted quad of four decimal numbers 0-255: the resolver's shorter and
// hexadecimal forms ("1", "1.2", "0x7f.1") are no address in a device configuration.
bool IsIPv4(const std::string &Address) {
    in_addr Raw{};
    return Address.find('\0') == std::string::npos && inet_pton(AF_INET, Address.c_str(), &Raw) == 1;
}

// IPAddress::tryParse refuses the all-zero IPv6 address "::", which is a valid address
// (and common in subnets such as "::/0"): inet_pton takes it.
bool IsIPv6(const std::string &Address) {
    Poco::Net::IPAddress A;
    in6_addr Raw{};
    return (Poco::Net::IPAddress::tryParse(Address, A) && A.family() == Poco::Net::IPAddress::IPv6) ||
           inet_pton(AF_INET6, Address.c_str(), &Raw) == 1;
}

bool IsIP(const std::string &Address) { return IsIPv4(Address) || IsIPv6(Address); }

bool IsCIDRv4(const std::string &Subnet) { return IsCIDROf(Subnet, IsIPv4, 0, 32); }

bool IsCIDRv6(const std::string &Subnet) { return IsCIDROf(Subnet, IsIPv6, 48, 128); }

bool IsCIDR(const std::string &Subnet) { return IsCIDRv4(Subnet) || IsCIDRv6(Subnet); }

bool IsPortRangeIsValid(const std::string &Range) {
    for (const auto &Piece : SplitAll(Range, '-')) {
        std::string Port = Poco::trim(Piece);
        if (Port.empty() || !std::isdigit(static_cast<unsigned char>(Port[0])))
            return false;
        try {
            auto Number = std::stoul(Port);
            if (Number < 1 || Number > 65535)
                return false;
        } catch (const std::exception &) { // too many digits
            return false;
        }
    }
    return true;
}

void ConfigurationValidator::my_format_checker(const std::string &Format, const std::string &Value) {
    auto Fail = [&](const std::string &Message) { throw std::invalid_argument(Value + Message); };
    if (Format == "nx-cidr4") {
        if (!IsCIDRv4(Value))
            Fail(" is not a valid CIDR IPv4: should be something like 192.168.0.0/16.");
    } else if (Format == "nx-cidr6") {
        if (!IsCIDRv6(Value))
            Fail(" is not a valid CIDR IPv6: should be something like 2e60:3500::/64.");
    } else if (Format == "nx-cidr") {
        if (!IsCIDR(Value))
            Fail(" is not a valid CIDR IPv6/IPv4: should be something like 2e60:3500::/64.");
    } else if (Format == "nx-mac") {
        if (!IsMac(Value))
            Fail(" is not a valid MAC: should be something like 11:22:33:44:55:66");
    } else if (Format == "nx-timeout") {
        if (!IsTimeout(Value))
            Fail(" is not a proper timeout value: 6d, 300m, 24h, 84000s, infinite");
    } else if (Format == "nx-host") {
        if (!IsIP(Value) && !IsHostName(Value))
            Fail(" is not a proper FQDN.");
    } else if (Format == "fqdn" || Format == "nx-fqdn") {
        if (!IsHostName(Value))
            Fail(" is not a proper FQDN.");
    } else if (Format == "nx-base64") {
        if (!IsBase64(Value))
            Fail(" is not a base64 encoded value.");
    } else if (Format == "uri") {
        if (!IsParsableUri(Value))
            Fail(" is not a valid URI: should be something like https://www.example.com.");
    } else if (Format == "nx-portrange") {
        if (!IsPortRangeIsValid(Value))
            Fail(" is not a valid port range: should an integer between 1-65535 or a port range "
                 "like post-port.");
    } else if (Format == "ip" || Format == "nx-ip") {
        if (!IsIP(Value))
            Fail(" is not a valid IP address.");
    } else {
        JsonSchema::DefaultStringFormatCheck(Format, Value);
    }
}

int ConfigurationValidator::Start() {
    Init();
    return 0;
}

void ConfigurationValidator::Stop() {}

void ConfigurationValidator::reinitialize(Poco::Util::Application &) {
    Logger().information("Reinitializing.");
    Initialized_ = Working_ = false;
    Init();
}

void ConfigurationValidator::Init() {
    if (Initialized_)
        return;
    Schema_ = LoadSchema();
    Initialized_ = Working_ = true;
}

namespace {

// Compiles Schema within the allowance of one validation.
std::shared_ptr<const JsonSchema::Validator> Compile(const nlohmann::json &Schema) {
    auto Compiled = std::make_shared<JsonSchema::Validator>(nullptr, ConfigurationValidator::my_format_checker);
    MatchBudget Allowance(JsonSchema::TimePerValidation);
    Compiled->SetRootSchema(Schema, &Allowance);
    return Compiled;
}

} // namespace

nlohmann::json ConfigurationValidator::BuiltInSchema() {
    Logger().information(BuiltInLogLine);
    static const auto BuiltIn = Compile(DefaultNexoraSchema);
    Compiled_ = BuiltIn;
    return DefaultNexoraSchema;
}

// The built-in schema unless "nexora.datamodel.internal" is false; then the download
// (a 200 reply only), or the local file when the download fails. A text that does not
// parse, or does not compile as a schema within the allowance of one validation, falls
// back to the built-in one. Compiled_ receives the compiled form of the result.
nlohmann::json ConfigurationValidator::LoadSchema() {
    if (MicroServiceConfigGetBool("nexora.datamodel.internal", true))
        return BuiltInSchema();

    std::string Text, Source, SourceLine;
    try {
        auto Uri = MicroServiceConfigGetString("nexora.datamodel.uri", GitNexoraJSONSchemaFile);
        if (Utils::wgets(Uri, Text)) {
            Source = Uri;
            SourceLine = "Using Nexora validation schema from GIT.";
        } else {
            Source = MicroServiceDataDirectory() + "/nexora.schema.json";
            SourceLine = "Using Nexora validation schema from local file.";
            std::ifstream In(Source, std::ios::binary);
            std::ostringstream Content;
            Content << In.rdbuf();
            Text = Content.str(); // a missing file reads as an empty text
        }
    } catch (const Poco::Exception &E) {
        Logger().log(E);
        return BuiltInSchema();
    }

    try {
        auto Schema = ParseWithDepthLimit(Text);
        Compiled_ = Compile(Schema);
        Logger().information(SourceLine);
        return Schema;
    } catch (const std::exception &E) {
        Logger().warning(fmt::format("Schema from {} is not usable: {}", Source, E.what()));
        return BuiltInSchema();
    }
}

bool ConfigurationValidator::Validate(const std::string &Config, std::string &Error) {
    if (!Working_) {
        Error = "The configuration validator has no schema loaded.";
        return false;
    }
    try {
        auto Document = ParseWithDepthLimit(Config);
        custom_error_handler Handler;
        Compiled_->Validate(Document, Handler, "#");
        if (!Handler)
            return true;
        Error = Handler.Lines;
        return false;
    } catch (const std::bad_alloc &) {
        Error = JsonSchema::UndecidedPrefix + "the memory needed to check it is not available";
    } catch (const std::invalid_argument &E) {
        std::cout << "1 Validation failed, here is why: " << E.what() << "\n" << std::flush;
        Error = E.what();
    } catch (const std::logic_error &E) {
        std::cout << "2 Validation failed, here is why: " << E.what() << "\n" << std::flush;
        Error = E.what();
    } catch (const std::exception &E) {
        Error = E.what();
        std::cout << "3 Validation failed, here is why: " << E.what() << "\n" << std::flush;
    } catch (...) {
        std::cout << "4 Some kind of bullshit exception..." << std::endl;
        Error = "Unknown failure while validating the configuration.";
    }
    return false;
}

} // namespace Tarvelo
