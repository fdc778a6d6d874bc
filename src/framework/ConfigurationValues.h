#pragma once

// Strict readings of the properties file's text, for what the configuration library would
// accept silently: a control character cuts a value or starts a new line, a byte order mark
// becomes part of the first key, and its number reader takes "0x658e" as hexadecimal and "26,052" as 26052.

#include <cstdint>
#include <string>

namespace Poco::Util {
class AbstractConfiguration;
} // namespace Poco::Util

namespace Tarvelo::ConfigurationValues {

// The longest time, in seconds, a time setting accepts: a day is far beyond any sane wait,
// and keeps the time in microseconds (deadlines) and in milliseconds (the session pool's
// int timer) far within range.
inline constexpr int64_t MaxTimeSeconds = 86400;

// The text of the properties file at Path, as the configuration library is to read it: a
// UTF-8 byte order mark at its start is left out. Throws a ConfigurationException naming the
// key of the first line that holds a control character other than tab (a CR counts unless a
// line feed follows it: the library would end the line there) or bytes that are not UTF-8.
// The value itself is not shown: it may be a password.
[[nodiscard]] std::string CheckedPropertiesText(const std::string &Path);

// Expands every value of Config the way a read does, so that a fault of its "${name}"
// references is named at load rather than at the read of some key: a reference that leads
// back to itself or runs 10 or more references deep, and a "${" without its closing "}"
// (which the library would close itself), throw a ConfigurationException naming the key.
void CheckReferences(const Poco::Util::AbstractConfiguration &Config);

// Value as a whole decimal number: an optional minus sign and digits only, within 64 bits.
// Anything else throws a Poco::SyntaxException whose text begins with the key.
[[nodiscard]] int64_t ParseDecimal(const std::string &Key, const std::string &Value);

// Value as a boolean: true, yes, on or 1; false, no, off or 0 (letter case ignored).
// Anything else (the library would take any number) throws a Poco::SyntaxException whose
// text begins with the key.
[[nodiscard]] bool ParseBool(const std::string &Key, const std::string &Value);

// Value when it lies in Min to Max; else a ConfigurationException naming the key, the value
// and the accepted range.
int64_t InRange(const std::string &Key, int64_t Value, int64_t Min, int64_t Max);

// ParseDecimal, then InRange: for numbers that are kept as text.
int64_t DecimalInRange(const std::string &Key, const std::string &Value, int64_t Min, int64_t Max);

} // namespace Tarvelo::ConfigurationValues
