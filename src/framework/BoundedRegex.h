#pragma once

// Regular expressions from outside (schemas, documents, device values) on an engine
// that bounds itself: matching backtracks on the heap, never on the stack, and stops
// with Outcome::Undecided once it has spent its step, depth or memory budget, so no
// pattern and no subject can crash the process, overflow anything or take long.
//
// The syntax is ECMAScript's, read as with its "u" flag (as JSON Schema asks): patterns are
// rewritten by EcmaPattern into the engine's syntax with ECMAScript's meaning spelt out, and
// what is not ECMAScript, or what the engine cannot express, is refused as malformed.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Tarvelo {

// CPU time that one task (a validation) may spend, counted on the thread that runs it,
// so a busy host does not make it shorter: compiling patterns, every search and the walk
// through a document all draw on it. Use it only on the thread that created it.
class MatchBudget {
  public:
    // Work, in matching steps, between two readings of the clock: about a tenth of a
    // millisecond, so reading it (a system call) costs next to nothing.
    static constexpr uint64_t StepsPerClockReading = 4096;

    explicit MatchBudget(std::chrono::nanoseconds Allowance);
    // Whether the allowance is spent; reads the thread's CPU clock. Once spent it stays
    // spent.
    [[nodiscard]] bool Spent();
    // Counts Steps of work done since the last call and tells whether the allowance is
    // spent, reading the clock once per StepsPerClockReading steps.
    [[nodiscard]] bool SpentAfter(uint64_t Steps) {
        Unclocked_ += Steps;
        if (Spent_ || Unclocked_ < StepsPerClockReading)
            return Spent_;
        Unclocked_ = 0;
        return Spent();
    }
    // Whether an earlier call found it spent; cheap enough for every loop turn.
    [[nodiscard]] bool KnownSpent() const { return Spent_; }
    [[nodiscard]] std::chrono::nanoseconds Allowance() const { return Allowance_; }

  private:
    std::chrono::nanoseconds Allowance_;
    std::chrono::nanoseconds Deadline_;
    uint64_t Unclocked_ = StepsPerClockReading; // the first call reads the clock
    bool Spent_ = false;
};

class BoundedRegex {
  public:
    // Longest pattern compiled, in bytes; a longer one is refused like a malformed one.
    static constexpr std::size_t MaxPatternLength = 4096;
    // Budget of one search, over all its start positions: steps (one step is one item
    // of the pattern tried, plus one for every 16 bytes the match moves forward, since
    // one item may scan the rest of the subject), nesting depth of backtracking points
    // and the memory those points take. Far above what sane patterns need on any value a
    // configuration holds; hostile ones stop within tens of milliseconds.
    static constexpr uint32_t MatchStepLimit = 1'000'000;
    static constexpr uint32_t MatchDepthLimit = 100'000;
    static constexpr uint32_t MatchHeapLimitKiB = 16 * 1024;

    enum class Outcome { Match, NoMatch, Undecided };

    // Compiles Pattern; throws std::invalid_argument with the engine's reason (and the
    // offset) when it is malformed, too long or too complex to compile, or too large once
    // translated into the engine's syntax (EcmaPattern::MaxTranslatedLength).
    explicit BoundedRegex(const std::string &Pattern);
    ~BoundedRegex();
    BoundedRegex(BoundedRegex &&) noexcept;
    BoundedRegex &operator=(BoundedRegex &&) noexcept;
    BoundedRegex(const BoundedRegex &) = delete;
    BoundedRegex &operator=(const BoundedRegex &) = delete;

    // Whether the pattern matches somewhere in Subject (Search) or the whole of it
    // (FullMatch). Undecided when a limit was reached, Budget (when given, watched while
    // the search runs) is spent, or Subject is not valid UTF-8; Why, when given, then
    // receives the reason.
    [[nodiscard]] Outcome Search(std::string_view Subject, std::string *Why = nullptr,
                                 MatchBudget *Budget = nullptr) const;
    [[nodiscard]] Outcome FullMatch(std::string_view Subject, std::string *Why = nullptr) const;

    // True when Pattern compiles.
    [[nodiscard]] static bool IsValid(const std::string &Pattern);

  private:
    struct Code;
    std::unique_ptr<Code> Code_;
    [[nodiscard]] Outcome Run(std::string_view Subject, uint32_t Options, std::string *Why,
                              MatchBudget *Budget) const;
};

} // namespace Tarvelo
