#!/usr/bin/perl
# Writes the sets of code points of the Unicode properties ECMAScript names in "\p{...}", as
# Unicode 14 (the version of the matching engine's tables) gives them, from the Unicode
# data perl carries (perl 5.36 carries Unicode 14.0; the script stops on another version).
#
#   perl tests/validator/unicode14_properties.pl table > tests/validator/data/unicode14_properties.txt
#       one line a set: the "\p{...}" spellings ECMAScript gives it, a tab, its ranges
#       ("first-last" or "single", in hexadecimal), surrogates left out;
#   perl tests/validator/unicode14_properties.pl engine > src/framework/UnicodeSets.cpp
#   clang-format -i src/framework/UnicodeSets.cpp
#       the sets the translator spells out as ranges, where the engine's own tables differ
#       from Unicode's (test_unicode_properties finds them).
use strict;
use warnings;
use Unicode::UCD qw(prop_invlist prop_values prop_value_aliases);

die "perl carries Unicode " . Unicode::UCD::UnicodeVersion() . ", not 14.0.0\n" unless Unicode::UCD::UnicodeVersion() eq "14.0.0";

# ECMAScript's binary properties: the name, then its alias.
my @Binary = qw(
  ASCII - ASCII_Hex_Digit AHex Alphabetic Alpha Any - Assigned - Bidi_Control Bidi_C Bidi_Mirrored Bidi_M
  Case_Ignorable CI Cased - Changes_When_Casefolded CWCF Changes_When_Casemapped CWCM
  Changes_When_Lowercased CWL Changes_When_NFKC_Casefolded CWKCF Changes_When_Titlecased CWT
  Changes_When_Uppercased CWU Dash - Default_Ignorable_Code_Point DI Deprecated Dep Diacritic Dia Emoji -
  Emoji_Component EComp Emoji_Modifier EMod Emoji_Modifier_Base EBase Emoji_Presentation EPres
  Extended_Pictographic ExtPict Extender Ext Grapheme_Base Gr_Base Grapheme_Extend Gr_Ext Hex_Digit Hex
  IDS_Binary_Operator IDSB IDS_Trinary_Operator IDST ID_Continue IDC ID_Start IDS Ideographic Ideo
  Join_Control Join_C Logical_Order_Exception LOE Lowercase Lower Math - Noncharacter_Code_Point NChar
  Pattern_Syntax Pat_Syn Pattern_White_Space Pat_WS Quotation_Mark QMark Radical - Regional_Indicator RI
  Sentence_Terminal STerm Soft_Dotted SD Terminal_Punctuation Term Unified_Ideograph UIdeo Uppercase Upper
  Variation_Selector VS White_Space space XID_Continue XIDC XID_Start XIDS);

# The inversion list of a property as ranges, without the surrogates.
sub Ranges {
    my ($Property, $MayBeEmpty) = @_;
    my @List = prop_invlist($Property);
    die "no data for $Property\n" unless @List || $MayBeEmpty;
    push @List, 0x110000 if @List % 2;
    my @Out;
    while (my ($First, $End) = splice @List, 0, 2) {
        my $Last = $End - 1;
        push @Out, [$First, $Last < 0xD800 ? $Last : 0xD7FF] if $First < 0xD800;
        push @Out, [$First > 0xDFFF ? $First : 0xE000, $Last] if $Last > 0xDFFF;
    }
    return @Out;
}

sub Text { join " ", map { $_->[0] == $_->[1] ? sprintf("%x", $_->[0]) : sprintf("%x-%x", @$_) } @_ }

# Property value aliases as ECMAScript spells them (those of the data file, whose few
# lower-case aliases perl capitalises).
sub ValueAliases {
    my ($Property, $Value) = @_;
    my %Lower = map { $_ => 1 } qw(cntrl digit punct);
    my %Seen;
    # perl knows no aliases of the script that no character has.
    return qw(Hrkt Katakana_Or_Hiragana) if $Property eq "sc" && $Value eq "Hrkt";
    return grep { /^\w+$/ && !$Seen{$_}++ } map { $Lower{lc $_} ? lc $_ : $_ } prop_value_aliases($Property, $Value);
}

my $Mode = shift // "";
if ($Mode eq "table") {
    for my $Value (prop_values("gc")) {
        my @Names = ValueAliases("gc", $Value);
        print join(" ", map { ($_, "gc=$_", "General_Category=$_") } @Names), "\t", Text(Ranges("gc=$Value")), "\n";
    }
    for my $Value (prop_values("sc")) {
        my @Names = ValueAliases("sc", $Value);
        for my $Property (["sc", "Script"], ["scx", "Script_Extensions"]) {
            my ($Short, $Long) = @$Property;
            print join(" ", map { ("$Short=$_", "$Long=$_") } @Names), "\t", Text(Ranges("$Short=$Value", 1)), "\n";
        }
    }
    for (my $i = 0; $i < @Binary; $i += 2) {
        my @Names = grep { $_ ne "-" } @Binary[$i, $i + 1];
        print join(" ", @Names), "\t", Text(Ranges($Names[0])), "\n";
    }
} elsif ($Mode eq "engine") {
    print <<'END';
// Written by tests/validator/unicode14_properties.pl from Unicode 14's data: run
//   perl tests/validator/unicode14_properties.pl engine > src/framework/UnicodeSets.cpp
//   clang-format -i src/framework/UnicodeSets.cpp
#include "framework/UnicodeSets.h"

namespace Tarvelo::UnicodeSets {

const std::vector<Range> *InsteadOf(const std::string &EngineName) {
END
    # The engine's name of each property, then the property in the data.
    my @Sets = ("scx:Common", "scx=Common", "scx:Inherited", "scx=Inherited", "Bidi_Mirrored", "Bidi_Mirrored");
    for (my $i = 0; $i < @Sets; $i += 2) {
        my ($Engine, $Property) = @Sets[$i, $i + 1];
        my @Ranges = Ranges($Property);
        print "    // $Property: ", scalar(@Ranges), " ranges\n";
        print "    static const std::vector<Range> Set${i}{", join(",", map { sprintf("{0x%X,0x%X}", @$_) } @Ranges), "};\n";
        print "    if (EngineName == \"$Engine\")\n        return &Set${i};\n";
    }
    print "    return nullptr;\n}\n\n} // namespace Tarvelo::UnicodeSets\n";
} else {
    die "usage: $0 table|engine\n";
}
