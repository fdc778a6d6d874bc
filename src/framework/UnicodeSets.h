#pragma once

// Properties of "\p{...}" whose sets in the engine's own tables differ from Unicode's, as
// ranges of code points from the Unicode data of the engine's version (14). The engine
// counts every character whose Script is Common or Inherited in Script_Extensions=Common
// (or Inherited), also those for which Unicode lists other scripts, and its Bidi_Mirrored
// lacks a hundred-odd characters, mostly mathematical operators.

#include <string>
#include <utility>
#include <vector>

namespace Tarvelo::UnicodeSets {

using Range = std::pair<char32_t, char32_t>;

// The set to use instead of the engine's property EngineName ("scx:Common",
// "Bidi_Mirrored", ...), sorted and without surrogates; nullptr where the engine's
// table is right.
[[nodiscard]] const std::vector<Range> *InsteadOf(const std::string &EngineName);

} // namespace Tarvelo::UnicodeSets
