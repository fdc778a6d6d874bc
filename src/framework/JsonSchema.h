#pragma once

// A JSON-Schema (draft-07) validator over nlohmann json.
//
// A Validator compiles one root schema (resolving every "$ref", loading other
// documents through an optional loader) and then checks instances against it.
// Validation goes on after a violation: the error handler hears about every one,
// with the JSON pointer of the offending value, the value and a message.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace Tarvelo::JsonSchema {

using json = nlohmann::json;

// Fills Document with the schema document found at Uri (absolute, without fragment);
// throws when there is none.
using SchemaLoader = std::function<void(const std::string &Uri, json &Document)>;
// Returns when Value is acceptable for Format; throws (std::invalid_argument) otherwise.
using FormatChecker = std::function<void(const std::string &Format, const std::string &Value)>;
// Checks a string's "contentEncoding"/"contentMediaType"; throws when the content is wrong.
using ContentChecker = std::function<void(const std::string &ContentEncoding,
                                          const std::string &ContentMediaType, const json &Instance)>;

// A failed format check is reported as a violation whose message starts with this.
inline const std::string FormatCheckFailedPrefix{"format-checking failed: "};

// "pattern" and "patternProperties" are not applied to strings longer than this; such
// strings fail the keyword. The regular-expression engine bounds its backtracking steps,
// but one step may scan the rest of the subject, so a search can cost steps times length.
inline constexpr std::size_t MaxPatternSubjectLength = 4096;
// Time all the pattern searches of one Validate call may take together; the searches
// after it are reported as violations that could not be checked.
inline constexpr std::chrono::milliseconds PatternTimePerValidation{1000};

class ErrorHandler {
  public:
    virtual ~ErrorHandler() = default;
    virtual void error(const json::json_pointer &Pointer, const json &Instance, const std::string &Message) = 0;
};

// Records that at least one violation was reported.
class BasicErrorHandler : public ErrorHandler {
  public:
    void error(const json::json_pointer &Pointer, const json &Instance, const std::string &Message) override {
        Error_ = true;
    }
    explicit operator bool() const { return Error_; }
    void reset() { Error_ = false; }

  private:
    bool Error_ = false;
};

// The standard string formats: "hostname", "ipv4", "ipv6", "uri", "email", "date",
// "time", "date-time", "json-pointer", "regex". Throws std::invalid_argument for an
// unacceptable value and for a format name it does not know.
void DefaultStringFormatCheck(const std::string &Format, const std::string &Value);

class Validator {
  public:
    explicit Validator(SchemaLoader Loader = nullptr, FormatChecker Format = nullptr,
                       ContentChecker Content = nullptr);
    ~Validator();
    Validator(const Validator &) = delete;
    Validator &operator=(const Validator &) = delete;
    Validator(Validator &&) noexcept;
    Validator &operator=(Validator &&) noexcept;

    // Compiles Schema (copied). Throws std::invalid_argument for a malformed schema and
    // std::logic_error for a reference that resolves to nothing.
    void SetRootSchema(const json &Schema);

    // Checks Instance against the schema found at InitialUri ("#" is the root schema, a
    // "#/json/pointer" any place in it); every violation goes to Handler.
    // Throws std::logic_error when no schema was set or InitialUri names nothing.
    void Validate(const json &Instance, ErrorHandler &Handler, const std::string &InitialUri = "#") const;

  private:
    struct Impl;
    std::unique_ptr<Impl> Impl_;
};

} // namespace Tarvelo::JsonSchema
