#include "framework/BoundedRegex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <time.h>

#include <cctype>
#include <stdexcept>

namespace Tarvelo {

namespace {

// ECMAScript's meaning of the constructs that differ between the two syntaxes (see the
// header); "\C", which could split a UTF-8 character, is refused.
constexpr uint32_t CompileOptions = PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_BSUX |
                                    PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF |
                                    PCRE2_NEVER_BACKSLASH_C;

// ECMAScript's white space and line terminators: what "\s" means there. The engine's own
// "\s" is ASCII only (its Unicode mode would make "\d" and "\w" Unicode as well).
const std::string EcmaSpaces{
    "\\t\\n\\x0b\\f\\r \\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000\\ufeff"};

// The letters ECMAScript gives a meaning after a backslash; the engine knows more ("\A",
// "\Z", "\Q", "\h", "\R", ...), which a JSON-Schema pattern cannot hold.
const std::string EcmaEscapeLetters{"bBcdDfknpPrsStuvwWx"};

// The pattern in the engine's syntax: "\s" (and "\S" outside character classes) spelled
// out as ECMAScript means them, "\v" as the one character it is there. Throws
// std::invalid_argument for a letter escape ECMAScript does not have. Everything else is
// copied; a construct only the engine knows keeps the engine's meaning, and whatever comes
// out is still compiled and run under its limits.
std::string InEngineSyntax(const std::string &Pattern) {
    std::string Out;
    bool InClass = false;
    for (std::size_t i = 0; i < Pattern.size(); ++i) {
        char C = Pattern[i];
        if (C == '\\' && i + 1 < Pattern.size()) {
            char Next = Pattern[++i];
            if (std::isalpha(static_cast<unsigned char>(Next)) &&
                EcmaEscapeLetters.find(Next) == std::string::npos)
                throw std::invalid_argument(std::string("\\") + Next +
                                            " is not an escape of ECMAScript patterns");
            if (Next == 'v')
                Out += "\\x0b";
            else if (Next == 's')
                Out += InClass ? EcmaSpaces : "[" + EcmaSpaces + "]";
            else if (Next == 'S' && !InClass)
                Out += "[^" + EcmaSpaces + "]";
            else
                Out.append({C, Next});
            continue;
        }
        Out += C;
        if (!InClass && C == '[') {
            InClass = true;
            // "[]" and "[^]": a "]" right after the opening closes the class.
            if (i + 1 < Pattern.size() && Pattern[i + 1] == '^')
                Out += Pattern[++i];
            if (i + 1 < Pattern.size() && Pattern[i + 1] == ']') {
                Out += Pattern[++i];
                InClass = false;
            }
        } else if (InClass && C == '[' && i + 1 < Pattern.size() && Pattern[i + 1] == ':') {
            // A POSIX class such as "[:alpha:]" inside a class: its "]" does not close.
            auto End = Pattern.find(":]", i + 2);
            if (End != std::string::npos) {
                Out.append(Pattern, i + 1, End + 2 - (i + 1));
                i = End + 1;
            }
        } else if (InClass && C == ']') {
            InClass = false;
        }
    }
    return Out;
}

std::string ErrorText(int Code) {
    PCRE2_UCHAR Buffer[256];
    if (pcre2_get_error_message(Code, Buffer, sizeof(Buffer)) < 0)
        return "error " + std::to_string(Code);
    return reinterpret_cast<const char *>(Buffer);
}

// Built once and only read afterwards, so every thread may share them.
pcre2_compile_context *CompileContext() {
    static pcre2_compile_context *Context = [] {
        auto *C = pcre2_compile_context_create(nullptr);
        if (C == nullptr)
            throw std::bad_alloc();
        pcre2_set_compile_extra_options(C, PCRE2_EXTRA_ALT_BSUX);
        // "." stops at carriage returns as well as at line feeds.
        pcre2_set_newline(C, PCRE2_NEWLINE_ANYCRLF);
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
    const std::string Translated = InEngineSyntax(Pattern);
    int Error = 0;
    PCRE2_SIZE Offset = 0;
    Code_->Compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Translated.data()), Translated.size(),
                                    CompileOptions | CountingOptions, &Error, &Offset, CompileContext());
    if (Code_->Compiled == nullptr)
        throw std::invalid_argument(ErrorText(Error));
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
