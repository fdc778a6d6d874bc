#include "framework/BoundedRegex.h"
#include "framework/EcmaPattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <time.h>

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
        // The translation bounds its own length; the engine holds to the same bound.
        pcre2_set_max_pattern_length(C, EcmaPattern::MaxTranslatedLength);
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

// Every pattern calls back before each of its items: that is how a search counts its
// steps over all its start positions and watches the clock while it runs (the engine's
// own match limit starts afresh at every start position).
constexpr uint32_t CountingOptions = PCRE2_AUTO_CALLOUT;

// What starting a search costs, in steps, towards the allowance: many short searches
// spend it as well as one long one.
constexpr uint64_t StepsPerSearchStart = 16;

// Stop codes of the step counter, returned through the engine.
constexpr int StepsSpent = PCRE2_ERROR_MATCHLIMIT;
constexpr int TimeSpent = PCRE2_ERROR_CALLOUT;

struct SearchSteps {
    MatchBudget *Budget;
    uint64_t Steps = 0;
    PCRE2_SIZE Previous = 0; // position of the previous callout
};

int CountStep(pcre2_callout_block *Block, void *Data) {
    auto &S = *static_cast<SearchSteps *>(Data);
    const PCRE2_SIZE Position = Block->current_position;
    const uint64_t Step = 1 + (Position > S.Previous ? (Position - S.Previous) / 16 : 0);
    S.Previous = Position;
    S.Steps += Step;
    if (S.Steps > BoundedRegex::MatchStepLimit)
        return StepsSpent;
    if (S.Budget != nullptr && S.Budget->SpentAfter(Step))
        return TimeSpent;
    return 0;
}

const char *const TimeSpentText = "the time allowed for pattern matching is spent";

std::chrono::nanoseconds ThreadCpuTime() {
    timespec Now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
    return std::chrono::seconds(Now.tv_sec) + std::chrono::nanoseconds(Now.tv_nsec);
}

} // namespace

MatchBudget::MatchBudget(std::chrono::nanoseconds Allowance)
    : Allowance_(Allowance), Deadline_(ThreadCpuTime() + Allowance) {}

bool MatchBudget::Spent() {
    if (!Spent_)
        Spent_ = ThreadCpuTime() >= Deadline_;
    return Spent_;
}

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
                                    CompileOptions | CountingOptions, &Error, &Offset, CompileContext());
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
    if (Budget != nullptr && Budget->SpentAfter(StepsPerSearchStart)) {
        if (Why != nullptr)
            *Why = TimeSpentText;
        return Outcome::Undecided;
    }
    // Only whether it matches is wanted: room for the whole match's offsets is enough.
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> Data(
        pcre2_match_data_create(1, nullptr), &pcre2_match_data_free);
    // The shared limits, and a step counter of this search.
    std::unique_ptr<pcre2_match_context, decltype(&pcre2_match_context_free)> Context(
        pcre2_match_context_copy(MatchContext()), &pcre2_match_context_free);
    if (!Data || !Context)
        throw std::bad_alloc();
    SearchSteps Steps{Budget};
    pcre2_set_callout(Context.get(), CountStep, &Steps);
    // An empty view may carry no address, which the engine refuses.
    const char *Text = Subject.empty() ? "" : Subject.data();
    int Result = pcre2_match(Code_->Compiled, reinterpret_cast<PCRE2_SPTR>(Text), Subject.size(), 0, Options,
                             Data.get(), Context.get());
    if (Result >= 0)
        return Outcome::Match;
    if (Result == PCRE2_ERROR_NOMATCH)
        return Outcome::NoMatch;
    if (Why != nullptr)
        *Why = Result == TimeSpent ? TimeSpentText : ErrorText(Result);
    return Outcome::Undecided;
}

} // namespace Tarvelo
