#pragma once

// A JSON-Schema (draft-07) validator over nlohmann json.
//
// A Validator compiles one root schema (resolving every "$ref", loading other
// documents through an optional loader) and then checks instances against it.
// Validation goes on after a violation: the error handler hears about each one (up to
// MaxViolationsReported), with the JSON pointer of the offending value, the value and a
// message.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace Tarvelo {
class MatchBudget;
}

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
// strings cannot be checked, which refuses the document. The regular-expression engine
// bounds its steps, but one step may scan the rest of the subject.
inline constexpr std::size_t MaxPatternSubjectLength = 4096;
// CPU time of the validating thread that one Validate call may take, compiling the
// patterns of the schema too when SetRootSchema is given the same allowance. Once it is
// spent the validation stops and the document is refused as one that could not be checked.
inline constexpr std::chrono::milliseconds TimePerValidation{1000};
// Most levels of nesting of an instance that Validate checks ("[[]]" has two): comparing,
// copying and printing values recurse once per level, so a deeper document is refused as
// one that could not be checked before anything else is done with it.
inline constexpr int MaxInstanceDepth = 512;
// Violations one Validate call passes on; the rest are counted in one more message.
inline constexpr std::size_t MaxViolationsReported = 100;
// A document that could not be checked (a search the engine gave up on, a value too long
// to search, the allowance spent) is refused with one message that starts with this: what
// cannot be checked is never accepted, not even under "not" or "if".
inline const std::string UndecidedPrefix{"the document could not be checked: "};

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

    // Compiles Schema (copied). Throws std::invalid_argument for a malformed schema,
    // std::logic_error for a reference that resolves to nothing and std::runtime_error
    // when Allowance (when given) is spent before its patterns are compiled or memory runs
    // out.
    void SetRootSchema(const json &Schema, MatchBudget *Allowance = nullptr);

    // Checks Instance against the schema found at InitialUri ("#" is the root schema, a
    // "#/json/pointer" any place in it); the violations go to Handler. Allowance, when
    // given, is the CPU time to stay within (else TimePerValidation from now).
    // Throws std::logic_error when no schema was set or InitialUri names nothing. A document
    // of more than MaxInstanceDepth levels is reported (with an empty value of its type in
    // its place) as one that could not be checked, and so is one whose check ran out of
    // memory.
    // Const and thread-safe: one compiled schema may validate on many threads at once.
    void Validate(const json &Instance, ErrorHandler &Handler, const std::string &InitialUri = "#",
                  MatchBudget *Allowance = nullptr) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> Impl_;
};

} // namespace Tarvelo::JsonSchema
