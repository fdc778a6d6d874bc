#include "framework/EcmaPattern.h"
#include "framework/UnicodeSets.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "Poco/UTF8Encoding.h"

namespace Tarvelo {

namespace {

constexpr char32_t MaxCodePoint = 0x10FFFF;
constexpr char32_t FirstSurrogate = 0xD800, LastSurrogate = 0xDFFF;
constexpr uint64_t Unbounded = UINT64_MAX;

using Range = std::pair<char32_t, char32_t>;

// ECMAScript's white space and line terminators: what "\s" means there.
const std::vector<Range> EcmaSpaces{{0x09, 0x0D},     {0x20, 0x20},     {0xA0, 0xA0},     {0x1680, 0x1680},
                                    {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F},
                                    {0x3000, 0x3000}, {0xFEFF, 0xFEFF}};
const std::vector<Range> LineTerminators{{0x0A, 0x0A}, {0x0D, 0x0D}, {0x2028, 0x2029}};

// ECMAScript's names and aliases of general categories, with the engine's name.
const std::map<std::string, std::string> GeneralCategories{{"C", "C"},
                                                           {"Other", "C"},
                                                           {"Cc", "Cc"},
                                                           {"Control", "Cc"},
                                                           {"cntrl", "Cc"},
                                                           {"Cf", "Cf"},
                                                           {"Format", "Cf"},
                                                           {"Cn", "Cn"},
                                                           {"Unassigned", "Cn"},
                                                           {"Co", "Co"},
                                                           {"Private_Use", "Co"},
                                                           {"Cs", "Cs"},
                                                           {"Surrogate", "Cs"},
                                                           {"L", "L"},
                                                           {"Letter", "L"},
                                                           {"LC", "LC"},
                                                           {"Cased_Letter", "LC"},
                                                           {"Ll", "Ll"},
                                                           {"Lowercase_Letter", "Ll"},
                                                           {"Lm", "Lm"},
                                                           {"Modifier_Letter", "Lm"},
                                                           {"Lo", "Lo"},
                                                           {"Other_Letter", "Lo"},
                                                           {"Lt", "Lt"},
                                                           {"Titlecase_Letter", "Lt"},
                                                           {"Lu", "Lu"},
                                                           {"Uppercase_Letter", "Lu"},
                                                           {"M", "M"},
                                                           {"Mark", "M"},
                                                           {"Combining_Mark", "M"},
                                                           {"Mc", "Mc"},
                                                           {"Spacing_Mark", "Mc"},
                                                           {"Me", "Me"},
                                                           {"Enclosing_Mark", "Me"},
                                                           {"Mn", "Mn"},
                                                           {"Nonspacing_Mark", "Mn"},
                                                           {"N", "N"},
                                                           {"Number", "N"},
                                                           {"Nd", "Nd"},
                                                           {"Decimal_Number", "Nd"},
                                                           {"digit", "Nd"},
                                                           {"Nl", "Nl"},
                                                           {"Letter_Number", "Nl"},
                                                           {"No", "No"},
                                                           {"Other_Number", "No"},
                                                           {"P", "P"},
                                                           {"Punctuation", "P"},
                                                           {"punct", "P"},
                                                           {"Pc", "Pc"},
                                                           {"Connector_Punctuation", "Pc"},
                                                           {"Pd", "Pd"},
                                                           {"Dash_Punctuation", "Pd"},
                                                           {"Pe", "Pe"},
                                                           {"Close_Punctuation", "Pe"},
                                                           {"Pf", "Pf"},
                                                           {"Final_Punctuation", "Pf"},
                                                           {"Pi", "Pi"},
                                                           {"Initial_Punctuation", "Pi"},
                                                           {"Po", "Po"},
                                                           {"Other_Punctuation", "Po"},
                                                           {"Ps", "Ps"},
                                                           {"Open_Punctuation", "Ps"},
                                                           {"S", "S"},
                                                           {"Symbol", "S"},
                                                           {"Sc", "Sc"},
                                                           {"Currency_Symbol", "Sc"},
                                                           {"Sk", "Sk"},
                                                           {"Modifier_Symbol", "Sk"},
                                                           {"Sm", "Sm"},
                                                           {"Math_Symbol", "Sm"},
                                                           {"So", "So"},
                                                           {"Other_Symbol", "So"},
                                                           {"Z", "Z"},
                                                           {"Separator", "Z"},
                                                           {"Zl", "Zl"},
                                                           {"Line_Separator", "Zl"},
                                                           {"Zp", "Zp"},
                                                           {"Paragraph_Separator", "Zp"},
                                                           {"Zs", "Zs"},
                                                           {"Space_Separator", "Zs"}};

// ECMAScript's binary properties and their aliases, with the engine's name ("" for the
// one the engine lacks; "Assigned" is spelt as "not unassigned").
const std::map<std::string, std::string> BinaryProperties{
    {"ASCII", "ASCII"},
    {"ASCII_Hex_Digit", "ASCII_Hex_Digit"},
    {"AHex", "ASCII_Hex_Digit"},
    {"Alphabetic", "Alphabetic"},
    {"Alpha", "Alphabetic"},
    {"Any", "Any"},
    {"Assigned", "Assigned"},
    {"Bidi_Control", "Bidi_Control"},
    {"Bidi_C", "Bidi_Control"},
    {"Bidi_Mirrored", "Bidi_Mirrored"},
    {"Bidi_M", "Bidi_Mirrored"},
    {"Case_Ignorable", "Case_Ignorable"},
    {"CI", "Case_Ignorable"},
    {"Cased", "Cased"},
    {"Changes_When_Casefolded", "Changes_When_Casefolded"},
    {"CWCF", "Changes_When_Casefolded"},
    {"Changes_When_Casemapped", "Changes_When_Casemapped"},
    {"CWCM", "Changes_When_Casemapped"},
    {"Changes_When_Lowercased", "Changes_When_Lowercased"},
    {"CWL", "Changes_When_Lowercased"},
    {"Changes_When_NFKC_Casefolded", ""},
    {"CWKCF", ""},
    {"Changes_When_Titlecased", "Changes_When_Titlecased"},
    {"CWT", "Changes_When_Titlecased"},
    {"Changes_When_Uppercased", "Changes_When_Uppercased"},
    {"CWU", "Changes_When_Uppercased"},
    {"Dash", "Dash"},
    {"Default_Ignorable_Code_Point", "Default_Ignorable_Code_Point"},
    {"DI", "Default_Ignorable_Code_Point"},
    {"Deprecated", "Deprecated"},
    {"Dep", "Deprecated"},
    {"Diacritic", "Diacritic"},
    {"Dia", "Diacritic"},
    {"Emoji", "Emoji"},
    {"Emoji_Component", "Emoji_Component"},
    {"EComp", "Emoji_Component"},
    {"Emoji_Modifier", "Emoji_Modifier"},
    {"EMod", "Emoji_Modifier"},
    {"Emoji_Modifier_Base", "Emoji_Modifier_Base"},
    {"EBase", "Emoji_Modifier_Base"},
    {"Emoji_Presentation", "Emoji_Presentation"},
    {"EPres", "Emoji_Presentation"},
    {"Extended_Pictographic", "Extended_Pictographic"},
    {"ExtPict", "Extended_Pictographic"},
    {"Extender", "Extender"},
    {"Ext", "Extender"},
    {"Grapheme_Base", "Grapheme_Base"},
    {"Gr_Base", "Grapheme_Base"},
    {"Grapheme_Extend", "Grapheme_Extend"},
    {"Gr_Ext", "Grapheme_Extend"},
    {"Hex_Digit", "Hex_Digit"},
    {"Hex", "Hex_Digit"},
    {"IDS_Binary_Operator", "IDS_Binary_Operator"},
    {"IDSB", "IDS_Binary_Operator"},
    {"IDS_Trinary_Operator", "IDS_Trinary_Operator"},
    {"IDST", "IDS_Trinary_Operator"},
    {"ID_Continue", "ID_Continue"},
    {"IDC", "ID_Continue"},
    {"ID_Start", "ID_Start"},
    {"IDS", "ID_Start"},
    {"Ideographic", "Ideographic"},
    {"Ideo", "Ideographic"},
    {"Join_Control", "Join_Control"},
    {"Join_C", "Join_Control"},
    {"Logical_Order_Exception", "Logical_Order_Exception"},
    {"LOE", "Logical_Order_Exception"},
    {"Lowercase", "Lowercase"},
    {"Lower", "Lowercase"},
    {"Math", "Math"},
    {"Noncharacter_Code_Point", "Noncharacter_Code_Point"},
    {"NChar", "Noncharacter_Code_Point"},
    {"Pattern_Syntax", "Pattern_Syntax"},
    {"Pat_Syn", "Pattern_Syntax"},
    {"Pattern_White_Space", "Pattern_White_Space"},
    {"Pat_WS", "Pattern_White_Space"},
    {"Quotation_Mark", "Quotation_Mark"},
    {"QMark", "Quotation_Mark"},
    {"Radical", "Radical"},
    {"Regional_Indicator", "Regional_Indicator"},
    {"RI", "Regional_Indicator"},
    {"Sentence_Terminal", "Sentence_Terminal"},
    {"STerm", "Sentence_Terminal"},
    {"Soft_Dotted", "Soft_Dotted"},
    {"SD", "Soft_Dotted"},
    {"Terminal_Punctuation", "Terminal_Punctuation"},
    {"Term", "Terminal_Punctuation"},
    {"Unified_Ideograph", "Unified_Ideograph"},
    {"UIdeo", "Unified_Ideograph"},
    {"Uppercase", "Uppercase"},
    {"Upper", "Uppercase"},
    {"Variation_Selector", "Variation_Selector"},
    {"VS", "Variation_Selector"},
    {"White_Space", "White_Space"},
    {"space", "White_Space"},
    {"XID_Continue", "XID_Continue"},
    {"XIDC", "XID_Continue"},
    {"XID_Start", "XID_Start"},
    {"XIDS", "XID_Start"}};

// The scripts the engine knows (Unicode 14), separated by ";": the name the engine takes,
// then its aliases.
const std::string ScriptNames{
    "Adlam Adlm;Caucasian_Albanian Aghb;Ahom;Arabic Arab;Imperial_Aramaic Armi;Armenian Armn;"
    "Avestan Avst;Balinese Bali;Bamum Bamu;Bassa_Vah Bass;Batak Batk;Bengali Beng;Bhaiksuki Bhks;"
    "Bopomofo Bopo;Brahmi Brah;Braille Brai;Buginese Bugi;Buhid Buhd;Chakma Cakm;"
    "Canadian_Aboriginal Cans;Carian Cari;Cham;Cherokee Cher;Chorasmian Chrs;Coptic Copt Qaac;"
    "Cypro_Minoan Cpmn;Cypriot Cprt;Cyrillic Cyrl;Devanagari Deva;Dives_Akuru Diak;Dogra Dogr;"
    "Deseret Dsrt;Duployan Dupl;Egyptian_Hieroglyphs Egyp;Elbasan Elba;Elymaic Elym;Ethiopic Ethi;"
    "Georgian Geor;Glagolitic Glag;Gunjala_Gondi Gong;Masaram_Gondi Gonm;Gothic Goth;Grantha Gran;"
    "Greek Grek;Gujarati Gujr;Gurmukhi Guru;Hangul Hang;Han Hani;Hanunoo Hano;Hatran Hatr;"
    "Hebrew Hebr;Hiragana Hira;Anatolian_Hieroglyphs Hluw;Pahawh_Hmong Hmng;"
    "Nyiakeng_Puachue_Hmong Hmnp;Old_Hungarian Hung;Old_Italic Ital;Javanese Java;Kayah_Li Kali;"
    "Katakana Kana;Kharoshthi Khar;Khmer Khmr;Khojki Khoj;Khitan_Small_Script Kits;Kannada Knda;"
    "Kaithi Kthi;Tai_Tham Lana;Lao Laoo;Latin Latn;Lepcha Lepc;Limbu Limb;Linear_A Lina;"
    "Linear_B Linb;Lisu;Lycian Lyci;Lydian Lydi;Mahajani Mahj;Makasar Maka;Mandaic Mand;"
    "Manichaean Mani;Marchen Marc;Medefaidrin Medf;Mende_Kikakui Mend;Meroitic_Cursive Merc;"
    "Meroitic_Hieroglyphs Mero;Malayalam Mlym;Modi;Mongolian Mong;Mro Mroo;Meetei_Mayek Mtei;"
    "Multani Mult;Myanmar Mymr;Nandinagari Nand;Old_North_Arabian Narb;Nabataean Nbat;Newa;Nko Nkoo;"
    "Nushu Nshu;Ogham Ogam;Ol_Chiki Olck;Old_Turkic Orkh;Oriya Orya;Osage Osge;Osmanya Osma;"
    "Old_Uyghur Ougr;Palmyrene Palm;Pau_Cin_Hau Pauc;Old_Permic Perm;Phags_Pa Phag;"
    "Inscriptional_Pahlavi Phli;Psalter_Pahlavi Phlp;Phoenician Phnx;Miao Plrd;"
    "Inscriptional_Parthian Prti;Rejang Rjng;Hanifi_Rohingya Rohg;Runic Runr;Samaritan Samr;"
    "Old_South_Arabian Sarb;Saurashtra Saur;SignWriting Sgnw;Shavian Shaw;Sharada Shrd;Siddham Sidd;"
    "Khudawadi Sind;Sinhala Sinh;Sogdian Sogd;Old_Sogdian Sogo;Sora_Sompeng Sora;Soyombo Soyo;"
    "Sundanese Sund;Syloti_Nagri Sylo;Syriac Syrc;Tagbanwa Tagb;Takri Takr;Tai_Le Tale;"
    "New_Tai_Lue Talu;Tamil Taml;Tangut Tang;Tai_Viet Tavt;Telugu Telu;Tifinagh Tfng;Tagalog Tglg;"
    "Thaana Thaa;Thai;Tibetan Tibt;Tirhuta Tirh;Tangsa Tnsa;Toto;Ugaritic Ugar;Vai Vaii;"
    "Vithkuqi Vith;Warang_Citi Wara;Wancho Wcho;Old_Persian Xpeo;Cuneiform Xsux;Yezidi Yezi;Yi Yiii;"
    "Zanabazar_Square Zanb;Inherited Zinh Qaai;Common Zyyy;Unknown Zzzz"};

// Every name and alias of a script, with the engine's name for it.
const std::map<std::string, std::string> &Scripts() {
    static const std::map<std::string, std::string> Names = [] {
        std::map<std::string, std::string> Out;
        std::string Name;
        for (std::size_t From = 0; From < ScriptNames.size();) {
            const std::size_t To = std::min(ScriptNames.find_first_of(" ;", From), ScriptNames.size());
            const std::string Word = ScriptNames.substr(From, To - From);
            if (Name.empty())
                Name = Word;
            Out.emplace(Word, Name);
            if (To < ScriptNames.size() && ScriptNames[To] == ';')
                Name.clear();
            From = To + 1;
        }
        return Out;
    }();
    return Names;
}

bool IsAsciiLetter(char32_t C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); }
bool IsDigit(char32_t C) { return C >= '0' && C <= '9'; }
bool IsHexDigit(char32_t C) { return IsDigit(C) || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F'); }
unsigned HexValue(char32_t C) { return IsDigit(C) ? C - '0' : (C | 0x20) - 'a' + 10; }
bool IsSurrogate(char32_t C) { return C >= FirstSurrogate && C <= LastSurrogate; }

std::string Utf8(char32_t C) {
    static const Poco::UTF8Encoding Encoding;
    unsigned char Bytes[4];
    const int Length = Encoding.convert(static_cast<int>(C), Bytes, sizeof Bytes);
    return {reinterpret_cast<const char *>(Bytes), static_cast<std::size_t>(Length)};
}

// Whether a character beyond ASCII may start (or go on) an identifier, which the engine's
// Unicode tables know; read-only compiled patterns may be shared by every thread.
bool IsIdentifierCharacter(char32_t C, bool Start) {
    using Compiled = std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)>;
    const auto Compile = [](const char *Pattern) {
        int Error = 0;
        PCRE2_SIZE Offset = 0;
        return Compiled(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Pattern), PCRE2_ZERO_TERMINATED, PCRE2_UTF,
                                      &Error, &Offset, nullptr),
                        &pcre2_code_free);
    };
    static const Compiled IdStart = Compile("^\\p{ID_Start}$"), IdContinue = Compile("^\\p{ID_Continue}$");
    const pcre2_code *Code = Start ? IdStart.get() : IdContinue.get();
    const std::string Text = Utf8(C);
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> Data(
        pcre2_match_data_create(1, nullptr), &pcre2_match_data_free);
    if (Code == nullptr || !Data)
        throw std::bad_alloc();
    return pcre2_match(Code, reinterpret_cast<PCRE2_SPTR>(Text.data()), Text.size(), 0, 0, Data.get(),
                       nullptr) >= 0;
}

// Sorted, merged, without surrogates (which UTF-8 subjects cannot hold).
std::vector<Range> Normalized(std::vector<Range> Ranges) {
    std::sort(Ranges.begin(), Ranges.end());
    std::vector<Range> Merged;
    for (const auto &R : Ranges) {
        if (!Merged.empty() && R.first <= Merged.back().second + 1)
            Merged.back().second = std::max(Merged.back().second, R.second);
        else
            Merged.push_back(R);
    }
    std::vector<Range> Out;
    for (const auto &R : Merged) {
        if (R.first < FirstSurrogate)
            Out.emplace_back(R.first, std::min<char32_t>(R.second, FirstSurrogate - 1));
        if (R.second > LastSurrogate)
            Out.emplace_back(std::max<char32_t>(R.first, LastSurrogate + 1), R.second);
    }
    return Out;
}

std::vector<Range> Complement(const std::vector<Range> &Ranges) {
    std::vector<Range> Out;
    char32_t Next = 0;
    for (const auto &R : Normalized(Ranges)) {
        if (R.first > Next)
            Out.emplace_back(Next, R.first - 1);
        Next = R.second + 1;
    }
    if (Next <= MaxCodePoint)
        Out.emplace_back(Next, MaxCodePoint);
    return Normalized(Out);
}

std::string Hex(char32_t C) {
    static const char Digits[] = "0123456789abcdef";
    std::string Out;
    do {
        Out.insert(Out.begin(), Digits[C % 16]);
        C /= 16;
    } while (C != 0);
    return "\\x{" + Out + "}";
}

// A pattern that matches nothing: one atom, so it may take a quantifier.
const std::string NoCharacter{"(?:(?!))"};

std::string InClass(const std::vector<Range> &Ranges) {
    std::string Out;
    for (const auto &R : Ranges)
        Out += R.first == R.second ? Hex(R.first) : Hex(R.first) + "-" + Hex(R.second);
    return Out;
}

// The characters of a class: ranges of code points plus escapes the engine spells out
// itself: "\p{...}", and "\d", "\w" and their negations, which are ASCII in the engine as
// in ECMAScript (and far smaller in it than their ranges).
struct CharacterSet {
    std::vector<Range> Ranges;
    std::string Escapes;

    void Add(const CharacterSet &Other) {
        Ranges.insert(Ranges.end(), Other.Ranges.begin(), Other.Ranges.end());
        Escapes += Other.Escapes;
    }

    [[nodiscard]] std::string InEngineSyntax(bool Negated) const {
        if (!Escapes.empty())
            return (Negated ? "[^" : "[") + InClass(Normalized(Ranges)) + Escapes + "]";
        std::vector<Range> Included = Normalized(Ranges), Excluded = Complement(Ranges);
        if (Negated)
            std::swap(Included, Excluded);
        if (Included.empty())
            return NoCharacter;
        if (Excluded.empty())
            return "[\\x{0}-\\x{10ffff}]";
        // Whichever spelling is shorter: the engine's compiled pattern has a size limit.
        return Excluded.size() < Included.size() ? "[^" + InClass(Excluded) + "]"
                                                 : "[" + InClass(Included) + "]";
    }
};

// The sets every pattern may use, spelt out once.
const CharacterSet Spaces{EcmaSpaces, ""}, NotSpaces{Complement(EcmaSpaces), ""};
const std::string AnyButLineTerminators = CharacterSet{LineTerminators, ""}.InEngineSyntax(true);
const std::string SpacesInEngineSyntax = Spaces.InEngineSyntax(false);
const std::string NotSpacesInEngineSyntax = NotSpaces.InEngineSyntax(false);

// Where a back-reference would see another capture than in ECMAScript. ECMAScript clears
// the groups inside a repeated atom at the start of each repetition; the engine keeps what
// they captured before. The two agree unless a reference can read a group that the
// current repetition has not set (yet): a reference inside the repeated atom before the
// group's end, or a group that a repetition may pass by (in one branch of a choice, under
// a quantifier that may skip it, in a negative lookaround).
//
// They also differ on a repetition whose atom can match the empty text. Beyond the minimum
// count, ECMAScript fails an iteration that matches empty, so the groups keep what the last
// iteration that moved captured; the engine keeps the empty iteration and what it captured.
// And it tries the empty iteration first where ECMAScript goes on to a longer one, so a
// lookahead or lookbehind, which keeps the first way it matches, may keep other captures.
// So a group inside such a repetition cannot be read after it, nor a group inside a
// lookahead or lookbehind that holds such a repetition after the assertion.
class CaptureClearing {
  public:
    struct Span {
        std::size_t Begin, End; // code-point positions in the pattern, End past the last
        [[nodiscard]] bool Holds(const Span &Inner) const { return Begin <= Inner.Begin && Inner.End <= End; }
        [[nodiscard]] bool operator==(const Span &Other) const {
            return Begin == Other.Begin && End == Other.End;
        }
    };

    void Group(std::size_t Number, Span Where) {
        if (Groups_.size() < Number)
            Groups_.resize(Number);
        Groups_[Number - 1] = Where;
    }
    void Repeated(Span Atom) { Repeated_.push_back(Atom); }
    void Skippable(Span Where) { Skippable_.push_back(Where); }
    void Reference(std::size_t Position, std::size_t Group) { References_.emplace_back(Position, Group); }
    // A quantified atom that can match the empty text and may repeat beyond its minimum.
    void EmptyIterations(Span Atom) { EmptyIterations_.push_back(Atom); }
    // A lookahead or lookbehind that keeps its captures.
    void Keeping(Span Assertion) { Keeping_.push_back(Assertion); }

    enum class Difference { None, ClearedAtRepetition, EmptyIteration, KeptByAssertion };

    // The first reference whose answer would differ, and why, if any.
    [[nodiscard]] std::pair<std::size_t, Difference> FirstDiffering() const {
        for (const auto &[Position, Number] : References_) {
            if (const auto Why = Differs(Position, Groups_[Number - 1]); Why != Difference::None)
                return {Position, Why};
        }
        return {0, Difference::None};
    }

  private:
    std::vector<Span> Groups_, Repeated_, Skippable_, EmptyIterations_, Keeping_;
    std::vector<std::pair<std::size_t, std::size_t>> References_;

    [[nodiscard]] Difference Differs(std::size_t Position, const Span &Target) const {
        const auto ReadAfter = [&](const Span &S) { return S.Holds(Target) && Position >= S.End; };
        if (std::any_of(EmptyIterations_.begin(), EmptyIterations_.end(), ReadAfter))
            return Difference::EmptyIteration;
        for (const Span &Assertion : Keeping_) {
            if (ReadAfter(Assertion) && std::any_of(EmptyIterations_.begin(), EmptyIterations_.end(),
                                                    [&](const Span &S) { return Assertion.Holds(S); }))
                return Difference::KeptByAssertion;
        }
        std::vector<Span> AroundTarget; // the skippable spans that hold the referenced group
        std::copy_if(Skippable_.begin(), Skippable_.end(), std::back_inserter(AroundTarget),
                     [&](const Span &S) { return S.Holds(Target); });
        for (const Span &Atom : Repeated_) {
            const bool Inside = Atom.Begin <= Position && Position < Atom.End;
            if (!Atom.Holds(Target) || (!Inside && Position < Atom.Begin))
                continue; // not cleared by this repetition, or read before it starts
            const bool MayPassBy = std::any_of(AroundTarget.begin(), AroundTarget.end(),
                                               [&](const Span &S) { return Atom.Holds(S) && !(S == Atom); });
            if ((Inside && Position < Target.End) || MayPassBy)
                return Difference::ClearedAtRepetition;
        }
        return Difference::None;
    }
};

// One pass over the pattern's code points, writing the engine's syntax as it goes. Groups
// are numbered here (names become numbers), so the engine's own rules for group names do
// not apply.
class Translator {
  public:
    explicit Translator(const std::string &Pattern) : Source_(Pattern) {
        Decode();
        CountGroups();
    }

    std::string Translate() {
        bool MayMatchEmpty = false;
        std::string Out = Disjunction(MayMatchEmpty);
        if (!AtEnd())
            Fail("unmatched \")\"");
        Fit(Out.size());
        const auto [Position, Why] = Captures_.FirstDiffering();
        At_ = Position; // where a refusal points
        if (Why == CaptureClearing::Difference::ClearedAtRepetition)
            Fail("a back-reference to a group that a repetition may leave unset (ECMAScript clears the group "
                 "at each repetition, the engine keeps its last capture) is not supported");
        if (Why == CaptureClearing::Difference::EmptyIteration)
            Fail("a back-reference to a group in a repetition that can match the empty text (ECMAScript fails "
                 "an empty iteration, the engine keeps it and its captures) is not supported");
        if (Why == CaptureClearing::Difference::KeptByAssertion)
            Fail("a back-reference to a group in a lookahead or lookbehind that holds a repetition able to "
                 "match the empty text (ECMAScript and the engine may keep different captures of it) is not "
                 "supported");
        return Out;
    }

  private:
    const std::string &Source_;
    std::u32string Text_;
    std::vector<std::size_t> Offsets_; // byte offset of each code point
    std::size_t At_ = 0;
    std::vector<std::u32string> GroupNames_; // one per capturing group, "" when unnamed
    unsigned GroupsOpened_ = 0;
    unsigned Depth_ = 0;
    CaptureClearing Captures_;

    [[noreturn]] void Fail(const std::string &What) const {
        const std::size_t Offset = At_ < Offsets_.size() ? Offsets_[At_] : Source_.size();
        throw std::invalid_argument(What + " at offset " + std::to_string(Offset));
    }

    // Refuses a translation that would grow beyond EcmaPattern::MaxTranslatedLength; called
    // with the size a piece would have before the piece is built, so a pattern whose
    // repetitions multiply (a count above the engine's limit is spelt out as several
    // copies of its atom) is refused before it takes time or memory.
    void Fit(std::size_t Size) const {
        if (Size > EcmaPattern::MaxTranslatedLength)
            Fail("the pattern is too large once spelt out for the engine (more than " +
                 std::to_string(EcmaPattern::MaxTranslatedLength) + " bytes)");
    }

    void Decode() {
        for (std::size_t i = 0; i < Source_.size();) {
            const auto Lead = static_cast<unsigned char>(Source_[i]);
            const std::size_t Length = Lead < 0x80                   ? 1
                                       : Lead >= 0xC2 && Lead < 0xE0 ? 2
                                       : Lead >= 0xE0 && Lead < 0xF0 ? 3
                                       : Lead >= 0xF0 && Lead < 0xF5 ? 4
                                                                     : 0;
            if (Length == 0 || i + Length > Source_.size())
                throw std::invalid_argument("pattern is not valid UTF-8");
            char32_t C = Length == 1 ? Lead : Lead & (0x3F >> (Length - 1));
            for (std::size_t k = 1; k < Length; ++k) {
                const auto Next = static_cast<unsigned char>(Source_[i + k]);
                if ((Next & 0xC0) != 0x80)
                    throw std::invalid_argument("pattern is not valid UTF-8");
                C = (C << 6) | (Next & 0x3F);
            }
            static const char32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
            if (C < Smallest[Length] || C > MaxCodePoint || IsSurrogate(C))
                throw std::invalid_argument("pattern is not valid UTF-8");
            Text_ += C;
            Offsets_.push_back(i);
            i += Length;
        }
    }

    // Capturing groups and their names, known before a back-reference may name them.
    void CountGroups() {
        bool InClass = false;
        for (std::size_t i = 0; i < Text_.size(); ++i) {
            const char32_t C = Text_[i];
            if (C == '\\')
                ++i;
            else if (InClass)
                InClass = C != ']';
            else if (C == '[')
                InClass = true;
            else if (C == '(' && Peek(i + 1) != '?')
                GroupNames_.emplace_back();
            else if (C == '(' && Peek(i + 2) == '<' && Peek(i + 3) != '=' && Peek(i + 3) != '!') {
                const std::size_t Saved = At_;
                At_ = i + 3;
                std::u32string Name = GroupName();
                if (std::find(GroupNames_.begin(), GroupNames_.end(), Name) != GroupNames_.end())
                    Fail("duplicate group name");
                GroupNames_.push_back(std::move(Name));
                At_ = Saved;
            }
        }
    }

    [[nodiscard]] bool AtEnd() const { return At_ >= Text_.size(); }
    [[nodiscard]] char32_t Peek(std::size_t Index) const { return Index < Text_.size() ? Text_[Index] : 0; }
    [[nodiscard]] char32_t Next(std::size_t Ahead = 0) const { return Peek(At_ + Ahead); }
    bool Eat(char32_t C) {
        if (AtEnd() || Text_[At_] != C)
            return false;
        ++At_;
        return true;
    }
    void Expect(char32_t C, const char *What) {
        if (!Eat(C))
            Fail(What);
    }

    // MayMatchEmpty tells whether what was read can match the empty text (when in doubt, it
    // can), here and for every term below.
    std::string Disjunction(bool &MayMatchEmpty) {
        std::vector<CaptureClearing::Span> Alternatives;
        std::size_t Begin = At_;
        std::string Out = Alternative(MayMatchEmpty);
        Alternatives.push_back({Begin, At_});
        while (Eat('|')) {
            Begin = At_;
            bool Empty = false;
            const std::string Next = Alternative(Empty);
            Fit(Out.size() + 1 + Next.size());
            Out += "|" + Next;
            MayMatchEmpty = MayMatchEmpty || Empty;
            Alternatives.push_back({Begin, At_});
        }
        if (Alternatives.size() > 1)
            for (const auto &A : Alternatives)
                Captures_.Skippable(A);
        return Out;
    }

    std::string Alternative(bool &MayMatchEmpty) {
        std::string Out;
        MayMatchEmpty = true;
        while (!AtEnd() && Next() != '|' && Next() != ')') {
            bool Empty = false;
            const std::string Piece = Term(Empty);
            Fit(Out.size() + Piece.size());
            Out += Piece;
            MayMatchEmpty = MayMatchEmpty && Empty;
        }
        return Out;
    }

    // What an atom is, for the quantifier after it.
    struct AtomKind {
        bool Repeatable = true; // not an assertion
        bool MayMatchEmpty = false;
    };

    std::string Term(bool &MayMatchEmpty) {
        const unsigned GroupsBefore = GroupsOpened_;
        const std::size_t Begin = At_;
        AtomKind Kind;
        std::string Atom = AtomOrAssertion(Kind);
        MayMatchEmpty = Kind.MayMatchEmpty;
        if (Next() != '*' && Next() != '+' && Next() != '?' && Next() != '{')
            return Atom;
        if (!Kind.Repeatable)
            Fail("an assertion cannot be repeated");
        return Quantified(Atom, {Begin, At_}, GroupsOpened_ != GroupsBefore, MayMatchEmpty);
    }

    std::string AtomOrAssertion(AtomKind &Kind) {
        const char32_t C = Next();
        switch (C) {
        case '^':
        case '$':
            ++At_;
            Kind = {false, true};
            return C == '^' ? "\\A" : "\\z";
        case '.':
            ++At_;
            return AnyButLineTerminators;
        case '(':
            return Group(Kind);
        case '[':
            return Class();
        case '\\':
            ++At_;
            return AtomEscape(Kind);
        case '*':
        case '+':
        case '?':
            Fail("nothing to repeat");
        case '{':
        case '}':
        case ']':
            Fail(std::string("lone \"") + static_cast<char>(C) + "\"");
        default:
            ++At_;
            return Literal(C);
        }
    }

    static std::string Literal(char32_t C) {
        if (IsSurrogate(C))
            return NoCharacter;
        if (IsAsciiLetter(C) || IsDigit(C))
            return std::string(1, static_cast<char>(C));
        return Hex(C);
    }

    std::string Group(AtomKind &Kind) {
        const std::size_t Begin = At_++;
        std::size_t Number = 0;
        bool Negative = false;
        if (++Depth_ > EcmaPattern::MaxGroupDepth)
            Fail("groups nested deeper than " + std::to_string(EcmaPattern::MaxGroupDepth));
        std::string Open = "(";
        if (Eat('?')) {
            if (Eat(':')) {
                Open = "(?:";
            } else if (Eat('=') || Eat('!')) {
                Open = std::string("(?") + static_cast<char>(Text_[At_ - 1]);
                Negative = Text_[At_ - 1] == '!';
                Kind.Repeatable = false;
            } else if (Next() == '<' && (Next(1) == '=' || Next(1) == '!')) {
                Open = std::string("(?<") + static_cast<char>(Next(1));
                Negative = Next(1) == '!';
                At_ += 2;
                Kind.Repeatable = false;
            } else if (Eat('<')) {
                GroupName();
                Number = ++GroupsOpened_;
            } else {
                Fail("\"(?" + (AtEnd() ? std::string() : Utf8(Next())) +
                     "\" is not a group of ECMAScript patterns");
            }
        } else {
            Number = ++GroupsOpened_;
        }
        std::string Out = Open + Disjunction(Kind.MayMatchEmpty);
        Expect(')', "missing \")\"");
        --Depth_;
        if (Number != 0)
            Captures_.Group(Number, {Begin, At_});
        if (Negative)
            Captures_.Skippable({Begin, At_});
        if (!Kind.Repeatable) {
            Kind.MayMatchEmpty = true;
            if (!Negative)
                Captures_.Keeping({Begin, At_});
        }
        return Out + ")";
    }

    // "name>" of a named group or of "\k<name>", escapes resolved.
    std::u32string GroupName() {
        std::u32string Name;
        while (!Eat('>')) {
            if (AtEnd())
                Fail("unterminated group name");
            char32_t C = Text_[At_++];
            if (C == '\\') {
                if (!Eat('u'))
                    Fail("invalid group name");
                C = UnicodeEscape();
            }
            const bool Start = Name.empty();
            const bool Valid = C == '$' || C == '_' || IsAsciiLetter(C) || (!Start && IsDigit(C)) ||
                               (!Start && (C == 0x200C || C == 0x200D)) ||
                               (C >= 0x80 && !IsSurrogate(C) && IsIdentifierCharacter(C, Start));
            if (!Valid)
                Fail("invalid group name");
            Name += C;
        }
        if (Name.empty())
            Fail("empty group name");
        return Name;
    }

    // Matches the empty text when the group is unset or captured nothing.
    std::string BackReference(std::size_t Position, std::size_t Group, AtomKind &Kind) {
        Kind.MayMatchEmpty = true;
        Captures_.Reference(Position, Group);
        return "\\g{" + std::to_string(Group) + "}";
    }

    std::string AtomEscape(AtomKind &Kind) {
        if (AtEnd())
            Fail("\"\\\" at the end of the pattern");
        const char32_t C = Next();
        if (C == 'b' || C == 'B') {
            ++At_;
            Kind = {false, true};
            return C == 'b' ? "\\b" : "\\B";
        }
        const std::size_t Begin = At_ - 1; // at the backslash
        if (IsDigit(C) && C != '0') {
            uint64_t Group = 0;
            while (IsDigit(Next()) && Group <= GroupNames_.size())
                Group = Group * 10 + (Text_[At_++] - '0');
            if (Group > GroupNames_.size())
                Fail("back-reference to a group that does not exist");
            return BackReference(Begin, Group, Kind);
        }
        if (C == 'k') {
            ++At_;
            Expect('<', "\"\\k\" without a group name");
            const std::u32string Name = GroupName();
            const auto It = std::find(GroupNames_.begin(), GroupNames_.end(), Name);
            if (It == GroupNames_.end())
                Fail("back-reference to a group name that does not exist");
            return BackReference(Begin, It - GroupNames_.begin() + 1, Kind);
        }
        if (C == 's' || C == 'S') {
            ++At_;
            return C == 's' ? SpacesInEngineSyntax : NotSpacesInEngineSyntax;
        }
        if (auto Set = ClassEscape()) // "\d", "\w", "\p{...}" and their negations
            return Set->Ranges.empty() ? Set->Escapes : Set->InEngineSyntax(false);
        return Literal(CharacterEscape());
    }

    // "\d", "\s", "\w", "\p{...}" and their negations, or nothing.
    std::optional<CharacterSet> ClassEscape() {
        const char32_t C = Next();
        const bool Negated = C >= 'A' && C <= 'Z';
        switch (C | 0x20) {
        case 'd':
            ++At_;
            return CharacterSet{{}, Negated ? "\\D" : "\\d"};
        case 's':
            ++At_;
            return Negated ? NotSpaces : Spaces;
        case 'w':
            ++At_;
            return CharacterSet{{}, Negated ? "\\W" : "\\w"};
        case 'p':
            ++At_;
            return Property(Negated);
        default:
            return std::nullopt;
        }
    }

    CharacterSet Property(bool Negated) {
        Expect('{', "\"\\p\" and \"\\P\" need a property in braces");
        std::string Name, Value;
        std::string *Into = &Name;
        while (!Eat('}')) {
            const char32_t C = Next();
            if (C == '=' && Into == &Name) {
                Into = &Value;
            } else if (IsAsciiLetter(C) || IsDigit(C) || C == '_') {
                *Into += static_cast<char>(C);
            } else {
                Fail("invalid property name");
            }
            ++At_;
        }
        std::string Engine;
        if (Into == &Value) {
            if (Name == "General_Category" || Name == "gc") {
                Engine = Known(GeneralCategories, Value);
            } else if (Name == "Script" || Name == "sc" || Name == "Script_Extensions" || Name == "scx") {
                Engine = (Name.size() > 6 || Name == "scx" ? "scx:" : "sc:") + Known(Scripts(), Value);
            } else {
                Fail("unknown property \"" + Name + "\"");
            }
        } else if (auto It = GeneralCategories.find(Name); It != GeneralCategories.end()) {
            Engine = It->second;
        } else {
            const auto Binary = BinaryProperties.find(Name);
            if (Binary == BinaryProperties.end())
                Fail("unknown property \"" + Name + "\"");
            Engine = Binary->second;
            if (Engine.empty())
                Fail("the property \"" + Name + "\" is not supported by the engine");
            if (Engine == "Assigned") {
                Engine = "Cn";
                Negated = !Negated;
            }
        }
        // Where the engine's table is not Unicode's, the set is spelt out.
        if (const auto *Set = UnicodeSets::InsteadOf(Engine))
            return CharacterSet{Negated ? Complement(*Set) : *Set, ""};
        return CharacterSet{{}, std::string(Negated ? "\\P{" : "\\p{") + Engine + "}"};
    }

    std::string Known(const std::map<std::string, std::string> &Names, const std::string &Name) {
        auto It = Names.find(Name);
        if (It == Names.end())
            Fail("unknown property value \"" + Name + "\"");
        return It->second;
    }

    // One character written with a backslash (the backslash already read).
    char32_t CharacterEscape() {
        const char32_t C = Text_[At_++];
        switch (C) {
        case 'f':
            return 0x0C;
        case 'n':
            return 0x0A;
        case 'r':
            return 0x0D;
        case 't':
            return 0x09;
        case 'v':
            return 0x0B;
        case 'c':
            if (!IsAsciiLetter(Next()))
                Fail("\"\\c\" must be followed by a letter");
            return Text_[At_++] % 32;
        case '0':
            if (IsDigit(Next()))
                Fail("octal escapes are not ECMAScript");
            return 0;
        case 'x': {
            if (!IsHexDigit(Next()) || !IsHexDigit(Next(1)))
                Fail("\"\\x\" needs two hexadecimal digits");
            const char32_t Value = HexValue(Next()) * 16 + HexValue(Next(1));
            At_ += 2;
            return Value;
        }
        case 'u':
            return UnicodeEscape();
        default:
            // A syntax character, or ASCII punctuation that means itself in every reading
            // (ECMAScript with "u" refuses it, ECMAScript without "u" and other dialects
            // take it as the character).
            if (std::u32string_view(U"^$\\.*+?()[]{}|/").find(C) != std::u32string_view::npos ||
                std::u32string_view(U"!\"#%&',-:;<=>@_`~").find(C) != std::u32string_view::npos)
                return C;
            --At_;
            Fail("\"\\" + Utf8(C) + "\" is not an escape of ECMAScript patterns");
        }
    }

    // After "\u": "XXXX", a surrogate pair "XXXX\uXXXX" or "{X...}".
    char32_t UnicodeEscape() {
        if (Eat('{')) {
            char32_t Value = 0;
            bool Any = false;
            while (IsHexDigit(Next())) {
                Value = Value * 16 + HexValue(Text_[At_++]);
                Any = true;
                if (Value > MaxCodePoint)
                    Fail("\"\\u{...}\" beyond U+10FFFF");
            }
            if (!Any || !Eat('}'))
                Fail("invalid \"\\u{...}\" escape");
            return Value;
        }
        const char32_t Value = FourHexDigits(At_);
        At_ += 4;
        if (Value >= 0xD800 && Value <= 0xDBFF && Next() == '\\' && Next(1) == 'u') {
            if (auto Trail = FourHexDigitsOrNone(At_ + 2); Trail >= 0xDC00 && Trail <= 0xDFFF) {
                At_ += 6;
                return 0x10000 + ((Value - 0xD800) << 10) + (Trail - 0xDC00);
            }
        }
        return Value;
    }

    [[nodiscard]] char32_t FourHexDigitsOrNone(std::size_t From) const {
        char32_t Value = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            if (!IsHexDigit(Peek(From + k)))
                return UINT32_MAX;
            Value = Value * 16 + HexValue(Peek(From + k));
        }
        return Value;
    }

    char32_t FourHexDigits(std::size_t From) {
        const char32_t Value = FourHexDigitsOrNone(From);
        if (Value == UINT32_MAX)
            Fail("\"\\u\" needs four hexadecimal digits");
        return Value;
    }

    std::string Class() {
        ++At_;
        const bool Negated = Eat('^');
        CharacterSet Set;
        while (!Eat(']')) {
            const auto First = ClassAtom();
            if (Next() == '-' && Next(1) != ']' && At_ + 1 < Text_.size()) {
                ++At_;
                const auto Last = ClassAtom();
                if (!First.Escapes.empty() || !Last.Escapes.empty() || First.Ranges.size() != 1 ||
                    Last.Ranges.size() != 1 || First.Ranges[0].first != First.Ranges[0].second ||
                    Last.Ranges[0].first != Last.Ranges[0].second)
                    Fail("a class escape cannot bound a range");
                if (First.Ranges[0].first > Last.Ranges[0].first)
                    Fail("range out of order in character class");
                Set.Ranges.emplace_back(First.Ranges[0].first, Last.Ranges[0].first);
            } else {
                Set.Add(First);
            }
        }
        return Set.InEngineSyntax(Negated);
    }

    // One character, or the set of a class escape, inside a class.
    CharacterSet ClassAtom() {
        if (AtEnd())
            Fail("missing \"]\"");
        char32_t C = Text_[At_++];
        if (C == '\\') {
            if (AtEnd())
                Fail("\"\\\" at the end of the pattern");
            if (auto Set = ClassEscape())
                return *Set;
            C = Eat('b') ? 0x08 : CharacterEscape();
        }
        return CharacterSet{{{C, C}}, ""};
    }

    // MayMatchEmpty: whether the atom can match the empty text, then whether the term can.
    std::string Quantified(const std::string &Atom, CaptureClearing::Span Where, bool Captures,
                           bool &MayMatchEmpty) {
        uint64_t Min = 0, Max = Unbounded;
        if (Eat('*')) {
        } else if (Eat('+')) {
            Min = 1;
        } else if (Eat('?')) {
            Max = 1;
        } else {
            ++At_;
            if (!IsDigit(Next()))
                Fail("incomplete quantifier");
            Min = Number();
            Max = Min;
            if (Eat(','))
                Max = IsDigit(Next()) ? Number() : Unbounded;
            Expect('}', "incomplete quantifier");
            if (Min > Max)
                Fail("numbers out of order in {} quantifier");
        }
        const bool Lazy = Eat('?');
        if (Max > 1)
            Captures_.Repeated(Where);
        if (Min == 0)
            Captures_.Skippable(Where);
        if (Min < Max && MayMatchEmpty)
            Captures_.EmptyIterations(Where);
        MayMatchEmpty = MayMatchEmpty || Min == 0;
        if (Min > EcmaPattern::MaxRepeatCount || (Max != Unbounded && Max > EcmaPattern::MaxRepeatCount))
            Fail("repetition counts above " + std::to_string(EcmaPattern::MaxRepeatCount) +
                 " are not supported");
        if (Captures && (Min > EcmaPattern::EngineRepeatLimit ||
                         (Max != Unbounded && Max > EcmaPattern::EngineRepeatLimit)))
            Fail("a capturing group repeated more than " + std::to_string(EcmaPattern::EngineRepeatLimit) +
                 " times is not supported");
        std::string Out;
        for (; Min > EcmaPattern::EngineRepeatLimit; Min -= EcmaPattern::EngineRepeatLimit) {
            const std::string Piece =
                Atom + Count(EcmaPattern::EngineRepeatLimit, EcmaPattern::EngineRepeatLimit, false);
            Fit(Out.size() + Piece.size());
            Out += Piece;
            if (Max != Unbounded)
                Max -= EcmaPattern::EngineRepeatLimit;
        }
        const std::string Rest = Repeated(Atom, Min, Max, Lazy);
        Fit(Out.size() + Rest.size());
        return Out + Rest;
    }

    // Saturates far above every limit.
    uint64_t Number() {
        uint64_t Value = 0;
        while (IsDigit(Next()))
            Value = std::min<uint64_t>(Value * 10 + (Text_[At_++] - '0'), UINT32_MAX);
        return Value;
    }

    static std::string Count(uint64_t Min, uint64_t Max, bool Lazy) {
        std::string Out = "{" + std::to_string(Min);
        if (Max != Min)
            Out += "," + (Max == Unbounded ? std::string() : std::to_string(Max));
        return Out + (Lazy ? "}?" : "}");
    }

    // Atom{Min,Max} with Min within the engine's limit: a larger Max is split into "at least
    // the limit" and "fewer", tried in the order the quantifier tries them.
    std::string Repeated(const std::string &Atom, uint64_t Min, uint64_t Max, bool Lazy) const {
        constexpr uint64_t Limit = EcmaPattern::EngineRepeatLimit;
        if (Max == Unbounded || Max <= Limit)
            return Atom + Count(Min, Max, Lazy);
        const std::string Rest = Repeated(Atom, 0, Max - Limit, Lazy);
        const std::string Head = Atom + Count(Limit, Limit, false);
        Fit(Head.size() + Rest.size());
        const std::string Many = Head + Rest;
        if (Min == Limit)
            return Many;
        const std::string Fewer = Atom + Count(Min, Limit - 1, Lazy);
        Fit(Fewer.size() + Many.size() + 6);
        return Lazy ? "(?:" + Fewer + "|" + Many + ")" : "(?:" + Many + "|" + Fewer + ")";
    }
};

} // namespace

std::string EcmaPattern::InEngineSyntax(const std::string &Pattern) {
    return Translator(Pattern).Translate();
}

std::vector<std::string> EcmaPattern::PropertyNames() {
    std::vector<std::string> Out;
    for (const auto &[Name, Engine] : GeneralCategories)
        for (const char *Prefix : {"", "gc=", "General_Category="})
            Out.push_back(Prefix + Name);
    for (const auto &[Name, Engine] : Scripts())
        for (const char *Prefix : {"sc=", "Script=", "scx=", "Script_Extensions="})
            Out.push_back(Prefix + Name);
    for (const auto &[Name, Engine] : BinaryProperties)
        Out.push_back(Name);
    return Out;
}

} // namespace Tarvelo
