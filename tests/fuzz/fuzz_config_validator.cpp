// Fuzz target of the configuration validator: the input is validated as a device
// configuration against the built-in schema, checked as a value of every string format
// the validator knows (the "regex" format compiles it as a pattern), and, when it is
// JSON, compiled as a schema of its own: a two-element array [schema, instance] checks
// the instance against the schema, any other document is checked against itself.
// A crash, a hang, a sanitizer report or an exception of an unexpected type is a finding.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "Daemon.h"
#include "InProcessApp.h"
#include "framework/BoundedRegex.h"
#include "framework/ConfigurationValidator.h"
#include "framework/JsonSchema.h"

namespace {

const char *const Formats[] = {"nx-cidr4", "nx-cidr6",  "nx-cidr",      "nx-mac", "nx-timeout",    "nx-host",
                               "fqdn",     "nx-fqdn",   "nx-base64",    "uri",    "nx-portrange",  "ip",
                               "nx-ip",    "hostname",  "ipv4",         "ipv6",   "email",         "date",
                               "time",     "date-time", "json-pointer", "regex",  "no-such-format"};

bool StartValidator() {
    zutest::InProcessApp({{"nexora.datamodel.internal", "true"}});
    Tarvelo::ConfigurationValidator()->initialize(*Tarvelo::Daemon::instance());
    Tarvelo::ConfigurationValidator()->Start();
    return true;
}

// Compiling the schema and validating share one allowance, as a caller that compiles per
// document should do.
void CheckAgainstItself(const nlohmann::json &Document) {
    namespace JS = Tarvelo::JsonSchema;
    const bool Pair = Document.is_array() && Document.size() == 2;
    JS::Validator V(nullptr, Tarvelo::ConfigurationValidator::my_format_checker);
    Tarvelo::MatchBudget Allowance(JS::TimePerValidation);
    try {
        V.SetRootSchema(Pair ? Document[0] : Document, &Allowance);
    } catch (const std::logic_error &) { // not a schema (std::invalid_argument among them)
        return;
    } catch (const std::runtime_error &) { // the allowance is spent before it compiled
        return;
    }
    JS::BasicErrorHandler Handler;
    V.Validate(Pair ? Document[1] : Document, Handler, "#", &Allowance);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    static const bool Started = StartValidator();
    (void)Started;
    const std::string Text(reinterpret_cast<const char *>(Data), Size);

    std::string Error;
    Tarvelo::ConfigurationValidator()->Validate(Text, Error);

    for (const char *Format : Formats) {
        try {
            Tarvelo::ConfigurationValidator::my_format_checker(Format, Text);
        } catch (const std::invalid_argument &) {
        }
    }

    auto Document = nlohmann::json::parse(Text, nullptr, false);
    if (!Document.is_discarded())
        CheckAgainstItself(Document);
    return 0;
}
