#include "framework/BoundedRegex.h"
#include "framework/EcmaPattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>

namespace Tarvelo {

namespace {

// The translated pattern spells out every construct (see EcmaPattern), so only the
// engine's defaults that it relies on are set: UTF-8, a back-reference to an unset group
// matches the empty text (as in ECMAScript), and "\C", which could split a UTF-8
// character, is refused.
constexpr uint32_t CompileOptions =
    PCRE2_UTF | PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_BACKSLASH_C | PCRE2_NEVER_UCP | PCRE2_DOLLAR_ENDONLY;

std::string ErrorText(int Code) {
    PCRE2_UCHAR Buffer[256];
    if (pcre2_get_error_message(Code, Buffer, sizeof(Buffer)) < 0)
        return "error " + std::to_string(Code);
    return reinterpret_cast<const char *>(Buffer);
}

// The reason a pattern does not compile; a construct the engine cannot express is named.
std::string CompileErrorText(int Code) {
    switch (Code) {
    case PCRE2_ERROR_LOOKBEHIND_NOT_FIXED_LENGTH:
    case PCRE2_ERROR_LOOKBEHIND_TOO_COMPLICATED:
        return "a lookbehind assertion whose length is not fixed (such as \"(?<=a+)\" or a back-reference "
               "in a lookbehind) is not supported";
    case PCRE2_ERROR_LOOKBEHIND_TOO_LONG:
        return "a lookbehind assertion longer than the engine allows is not supported";
    default:
        return ErrorText(Code);
    }
}

// Built once and only read afterwards, so every thread may share them.
pcre2_compile_context *CompileContext() {
    static pcre2_compile_context *Context = [] {
        auto *C = pcre2_compile_context_create(nullptr);
        if (C == nullptr)
            throw std::bad_alloc();
        // Only "\n" is a line end: with carriage returns as well, a search would never try
        // a match that starts at the "\n" of a "\r\n".
        pcre2_set_newline(C, PCRE2_NEWLINE_LF);
        return C;
    }();
    return Context;
}

pcre2_match_context *MatchContext() {
    static pcre2_match_context *Context = [] {
        auto *C = pcre2_match_context_create(nullptr);
        if (C == nullptr)
            throw std::bad_alloc();
        pcre2_set_match_limit(C, BoundedRegex::MatchStepLimit);
        pcre2_set_depth_limit(C, BoundedRegex::MatchDepthLimit);
        pcre2_set_heap_limit(C, BoundedRegex::MatchHeapLimitKiB);
        return C;
    }();
    return Context;
}

} // namespace

struct BoundedRegex::Code {
    pcre2_code *Compiled = nullptr;
    ~Code() { pcre2_code_free(Compiled); }
};

BoundedRegex::BoundedRegex(const std::string &Pattern) : Code_(std::make_unique<Code>()) {
    if (Pattern.size() > MaxPatternLength)
        throw std::invalid_argument("pattern longer than " + std::to_string(MaxPatternLength) + " bytes");
    const std::string Translated = EcmaPattern::InEngineSyntax(Pattern);
    int Error = 0;
    PCRE2_SIZE Offset = 0;
    Code_->Compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Translated.data()), Translated.size(),
                                    CompileOptions, &Error, &Offset, CompileContext());
    if (Code_->Compiled == nullptr)
        throw std::invalid_argument(CompileErrorText(Error));
}

BoundedRegex::~BoundedRegex() = default;
BoundedRegex::BoundedRegex(BoundedRegex &&) noexcept = default;
BoundedRegex &BoundedRegex::operator=(BoundedRegex &&) noexcept = default;

bool BoundedRegex::IsValid(const std::string &Pattern) {
    try {
        BoundedRegex R(Pattern);
        return true;
    } catch (const std::invalid_argument &) {
        return false;
    }
}

BoundedRegex::Outcome BoundedRegex::Search(std::string_view Subject, std::string *Why,
                                           MatchBudget *Budget) const {
    return Run(Subject, 0, Why, Budget);
}

BoundedRegex::Outcome BoundedRegex::FullMatch(std::string_view Subject, std::string *Why) const {
    return Run(Subject, PCRE2_ANCHORED | PCRE2_ENDANCHORED, Why, nullptr);
}

BoundedRegex::Outcome BoundedRegex::Run(std::string_view Subject, uint32_t Options, std::string *Why,
                                        MatchBudget *Budget) const {
    if (Budget != nullptr && Budget->Spent()) {
        if (Why != nullptr)
            *Why = "the time allowed for pattern matching is spent";
        return Outcome::Undecided;
    }
    // Only whether it matches is wanted: room for the whole match's offsets is enough.
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> Data(
        pcre2_match_data_create(1, nullptr), &pcre2_match_data_free);
    if (!Data)
        throw std::bad_alloc();
    // An empty view may carry no address, which the engine refuses.
    const char *Text = Subject.empty() ? "" : Subject.data();
    const auto Start = std::chrono::steady_clock::now();
    int Result = pcre2_match(Code_->Compiled, reinterpret_cast<PCRE2_SPTR>(Text), Subject.size(), 0, Options,
                             Data.get(), MatchContext());
    if (Budget != nullptr)
        Budget->Charge(std::chrono::steady_clock::now() - Start);
    if (Result >= 0)
        return Outcome::Match;
    if (Result == PCRE2_ERROR_NOMATCH)
        return Outcome::NoMatch;
    if (Why != nullptr)
        *Why = ErrorText(Result);
    return Outcome::Undecided;
}

} // namespace Tarvelo
