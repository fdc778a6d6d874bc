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

// Time allowed to all the searches of one task (a validation): each search is bounded,
// but a document may hold any number of values. Once the allowance is spent, the
// searches that follow give up at once.
class MatchBudget {
  public:
    explicit MatchBudget(std::chrono::steady_clock::duration Allowance) : Left_(Allowance) {}
    [[nodiscard]] bool Spent() const { return Left_ <= std::chrono::steady_clock::duration::zero(); }
    void Charge(std::chrono::steady_clock::duration Used) { Left_ -= Used; }

  private:
    std::chrono::steady_clock::duration Left_;
};

class BoundedRegex {
  public:
    // Longest pattern compiled, in bytes; a longer one is refused like a malformed one.
    static constexpr std::size_t MaxPatternLength = 4096;
    // Budget of one match: backtracking steps, nesting depth of backtracking points and
    // the memory those points take. Far above what sane patterns need on any value a
    // configuration holds; hostile ones stop within milliseconds.
    static constexpr uint32_t MatchStepLimit = 1'000'000;
    static constexpr uint32_t MatchDepthLimit = 100'000;
    static constexpr uint32_t MatchHeapLimitKiB = 16 * 1024;

    enum class Outcome { Match, NoMatch, Undecided };

    // Compiles Pattern; throws std::invalid_argument with the engine's reason (and the
    // offset) when it is malformed, too long or too complex to compile.
    explicit BoundedRegex(const std::string &Pattern);
    ~BoundedRegex();
    BoundedRegex(BoundedRegex &&) noexcept;
    BoundedRegex &operator=(BoundedRegex &&) noexcept;
    BoundedRegex(const BoundedRegex &) = delete;
    BoundedRegex &operator=(const BoundedRegex &) = delete;

    // Whether the pattern matches somewhere in Subject (Search) or the whole of it
    // (FullMatch). Undecided when a limit was reached, Budget (when given, charged with
    // the time taken) was already spent, or Subject is not valid UTF-8; Why, when given,
    // then receives the reason.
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
