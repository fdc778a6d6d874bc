#pragma once

// Patterns written in ECMAScript's syntax, read as with its "u" flag (the way JSON Schema
// reads them), rewritten in the syntax of the matching engine so that it gives the same
// answers: "." stops only at "\n", "\r", U+2028 and U+2029; "\s" and "\S" are ECMAScript's
// white space, also inside classes; "\d", "\w" and "\b" are ASCII; "^" and "$" are the
// ends of the subject; "\uXXXX" (a surrogate pair included), "\u{X...}", "\xXX", "\cX" and
// "\0" escapes; "\p{...}" with ECMAScript's names of general categories, scripts and
// binary properties; named groups and "\k<name>"; lookahead and lookbehind. Everything is
// spelt out explicitly (characters as "\x{...}", classes as ranges), so the result does
// not depend on the engine's newline or Unicode settings.
//
// An escape of ASCII punctuation that is not a syntax character ("\-", "\:", "\_", ...)
// is that character, as without the "u" flag and in every other dialect.
//
// What is not ECMAScript with the "u" flag (inline options, possessive or atomic groups,
// verbs, "\pL", "(?P<n>...)", comments, POSIX classes, octal escapes, lone "{", "}" or
// "]", ...) is refused, and so are the few constructs the engine cannot express: a
// repetition count above MaxRepeatCount, a translation longer than MaxTranslatedLength, a
// capturing group repeated more than EngineRepeatLimit times, a back-reference that could
// read a capture ECMAScript clears at a repetition or one of a repetition that can match
// the empty text, and the property Changes_When_NFKC_Casefolded. (Lookbehinds of no fixed
// length are refused by the engine when it compiles the result.)

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Tarvelo {

class EcmaPattern {
  public:
    // Largest repetition count the engine takes in one quantifier; larger counts on a
    // character or a group that does not capture are split into several quantifiers.
    static constexpr uint64_t EngineRepeatLimit = 65535;
    // Largest repetition count accepted at all: far beyond any subject that is matched.
    static constexpr uint64_t MaxRepeatCount = 1'000'000;
    // Deepest nesting of groups and lookarounds.
    static constexpr unsigned MaxGroupDepth = 200;
    // Longest translation, in bytes: repetition counts above EngineRepeatLimit are spelt
    // out as copies of their atom, so nested large counts multiply the size. Far above
    // what a pattern the engine can compile needs (its compiled form is at most 64 KiB);
    // a larger translation is refused before it is built.
    static constexpr std::size_t MaxTranslatedLength = 256 * 1024;

    // Pattern (UTF-8) in the engine's syntax; throws std::invalid_argument naming what
    // is wrong, and where (a byte offset), for a pattern that is not ECMAScript or holds
    // a construct the engine cannot express.
    [[nodiscard]] static std::string InEngineSyntax(const std::string &Pattern);

    // Every property that "\p{...}" takes, as written between the braces ("Lu",
    // "gc=Lu", "Script_Extensions=Greek", "Bidi_Mirrored", ...), those refused included.
    [[nodiscard]] static std::vector<std::string> PropertyNames();
};

} // namespace Tarvelo
