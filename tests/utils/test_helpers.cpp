// The general helpers: text splitting and masking, base64, serial numbers and MAC
// addresses, hashing, time parsing, file helpers, compressed data, thread names.

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zlib.h>

#include "Poco/File.h"
#include "Poco/Thread.h"
#include "Poco/URI.h"

#include "TestSupport.h"
#include "framework/utils.h"
#include "framework/zu_constants.h"

using namespace zutest;
using namespace Tarvelo;

namespace {

// Turns text into the vector type that base64decode returns, byte for byte, so the two can be
// compared directly.
std::vector<unsigned char> Bytes(const std::string &S) { return {S.begin(), S.end()}; }

// Passes pointer and size, so zero bytes inside the text are encoded too. Compressed data, which
// can hold such bytes, goes through here as well.
std::string Base64(const std::string &S) {
    return Utils::base64encode(reinterpret_cast<const unsigned char *>(S.data()),
                               static_cast<uint32_t>(S.size()));
}

// --- Text ---

TEST(Split, PiecesBetweenDelimiters) {
    struct Case {
        std::string In;
        char Delimiter;
        Types::StringVec Out;
    };
    // An empty piece is kept at the start and in the middle but dropped at the end: "a," gives one
    // piece, and "," gives the single empty piece before the delimiter.
    const Case Cases[] = {
        {"a,b,c", ',', {"a", "b", "c"}},
        {"a,,b", ',', {"a", "", "b"}},
        {",a", ',', {"", "a"}},
        {"a,", ',', {"a"}},
        {"", ',', {}},
        {",", ',', {""}},
        {"token:abc", ':', {"token", "abc"}},
        {"no delimiter", ',', {"no delimiter"}},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(Utils::Split(C.In, C.Delimiter), C.Out) << "'" << C.In << "'";
}

TEST(Split, KeepingEmptyAlsoKeepsTheLastEmptyPiece) {
    struct Case {
        std::string In;
        Types::StringVec Out;
    };
    // With n delimiters there are n + 1 pieces, so "," gives two empty ones. Empty input is the
    // exception and gives no piece at all. Spaces stay part of their piece: "a, b" yields " b".
    const Case Cases[] = {
        {"a,,b", {"a", "", "b"}}, {"a,", {"a", ""}}, {",", {"", ""}}, {"", {}}, {"a, b", {"a", " b"}},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(Utils::SplitKeepingEmpty(C.In, ','), C.Out) << "'" << C.In << "'";
}

TEST(FormatIPv6, ShowsMappedIPv4AddressesInIPv4Form) {
    // The rewrite needs the mapped prefix inside a complete pair of brackets. With the closing
    // bracket missing, or with no brackets, the text comes back unchanged, and so does a real IPv6
    // address such as [::1]. A port after the bracket is carried over.
    const std::pair<std::string, std::string> Cases[] = {
        {"[::ffff:10.0.0.1]:8080", "10.0.0.1:8080"},
        {"[::ffff:127.0.0.1]", "127.0.0.1"},
        {"[::1]:8080", "[::1]:8080"},
        {"[::ffff:10.0.0.1", "[::ffff:10.0.0.1"},
        {"::ffff:10.0.0.1", "::ffff:10.0.0.1"},
        {"10.0.0.1:80", "10.0.0.1:80"},
        {"", ""},
    };
    for (const auto &[In, Out] : Cases)
        EXPECT_EQ(Utils::FormatIPv6(In), Out) << In;
}

TEST(SanitizeToken, MasksShortTokensWhollyAndLongOnesInTheMiddle) {
    // Below 16 characters nothing of the token is shown. From 16 on, the first and last four
    // remain around four asterisks. Both masks have a fixed width, so the 36-character token
    // shrinks to 12 characters and its length is not given away.
    const std::pair<std::string, std::string> Cases[] = {
        {"", "*******"},
        {"abcdefgh", "*******"},
        {"abcdefghi", "*******"},
        {"abcdefghijklmno", "*******"},       // 15 characters
        {"abcdefghijklmnop", "abcd****mnop"}, // 16 characters
        {"0123456789abcdefghijklmnopqrstuvwxyz", "0123****wxyz"},
    };
    for (const auto &[In, Out] : Cases)
        EXPECT_EQ(Utils::SanitizeToken(In), Out) << In;
}

TEST(LogLevelToString, NamesLevelsOneToEight) {
    // The index is the level. The first and last entries stand for the values just outside the
    // range, 0 and 9.
    const char *Names[] = {"none",   "fatal",       "critical", "error", "warning",
                           "notice", "information", "debug",    "trace", "none"};
    for (int L = 0; L <= 9; ++L)
        EXPECT_EQ(Utils::LogLevelToString(L), Names[L]) << L;
    // Checked apart from the loop because a negative level cannot index the table.
    EXPECT_EQ(Utils::LogLevelToString(-1), "none");
}

// A snapshot puts a file back as it was: content and mode, or no file; anything but a
// regular file is left alone.
TEST(FileSnapshot, RestoresContentAndModeOrAbsence) {
    TempDir Dir{"zu_snapshot"};
    const std::string File = Dir / "f";
    WriteFile(File, "before");
    ::chmod(File.c_str(), 0600);
    // The content and the mode are captured here, in the constructor, so the file must already
    // have both before this line.
    Tarvelo::Utils::FileSnapshot Present(File);
    // An empty string means success; on failure the result is the error text. Restore follows the
    // same convention.
    ASSERT_EQ(Tarvelo::Utils::WriteFileText(File, "after", false), "");
    ::chmod(File.c_str(), 0644);
    EXPECT_EQ(Present.Restore(), "");
    EXPECT_EQ(ReadFile(File), "before");
    struct stat S {};
    ASSERT_EQ(::stat(File.c_str(), &S), 0);
    // The mask leaves the permission bits and drops the file type, which st_mode also holds.
    EXPECT_EQ(S.st_mode & 0777, 0600u);

    // Taken while the path does not exist, so restoring means deleting whatever has appeared there
    // since.
    Tarvelo::Utils::FileSnapshot Absent(Dir / "new");
    WriteFile(Dir / "new", "made later");
    EXPECT_EQ(Absent.Restore(), "");
    EXPECT_FALSE(FileExists(Dir / "new"));
    EXPECT_EQ(Absent.Restore(), "") << "already absent";

    ASSERT_EQ(::mkdir((Dir / "d").c_str(), 0755), 0);
    // A directory is neither saved nor removed, and Restore still reports success, so an empty
    // result does not prove that something was restored.
    Tarvelo::Utils::FileSnapshot Directory(Dir / "d");
    EXPECT_EQ(Directory.Restore(), "");
    EXPECT_TRUE(FileExists(Dir / "d"));
}

TEST(WriteFileText, ReplacesOrAppendsAndSaysWhyItFailed) {
    TempDir Dir{"zu_write"};
    const std::string File = Dir / "f";
    EXPECT_EQ(Tarvelo::Utils::WriteFileText(File, "one", false), "");
    EXPECT_EQ(Tarvelo::Utils::WriteFileText(File, "+two", true), "");
    EXPECT_EQ(ReadFile(File), "one+two");
    // Five characters over the seven of "one+two": without truncation the file would read
    // "threewo".
    EXPECT_EQ(Tarvelo::Utils::WriteFileText(File, "three", false), "");
    EXPECT_EQ(ReadFile(File), "three");
    // This Linux device opens normally and fails on writing with "no space left". One byte can sit
    // in a stream buffer until it is flushed, so the error is found only if the result is checked
    // after the flush.
    EXPECT_EQ(Tarvelo::Utils::WriteFileText("/dev/full", "x", false), std::strerror(ENOSPC));
    // The parent of this path is a regular file, so here it is the opening that fails.
    EXPECT_EQ(Tarvelo::Utils::WriteFileText(File + "/below", "x", false), std::strerror(ENOTDIR));
}

TEST(ReplaceVariables, ReplacesEveryPlaceholderPairByPair) {
    std::string S = "Hello ${name}, ${name}! ${greeting} ${unknown}";
    // The order of the pairs matters: "greeting" brings in a new ${name}, which the "name" pair
    // after it fills. The other way round, "Bye ${name}" would stay in the text. A placeholder
    // without a pair, like ${unknown}, is left as it is.
    Utils::ReplaceVariables(S, {{"greeting", "Bye ${name}"}, {"name", "Ann"}});
    // A value put in by an earlier pair is expanded by a later one.
    EXPECT_EQ(S, "Hello Ann, Ann! Bye Ann ${unknown}");
}

TEST(ReplaceVariables, EndsWhenAValueHoldsItsOwnPlaceholder) {
    std::string S = "a ${x} b ${x}";
    // The search has to go on behind the inserted value. Starting over from the beginning would
    // find ${x} inside "[${x}]" again and never end.
    Utils::ReplaceVariables(S, {{"x", "[${x}]"}});
    EXPECT_EQ(S, "a [${x}] b [${x}]");
}

TEST(PadTo, FillsUpToTheNextMultiple) {
    struct Case {
        std::string In;
        size_t N;
        std::string Out;
    };
    // The padding is N minus the length modulo N, so a text that already fits gets a whole extra
    // block: "abcde" with 4 gets 4 - 1 = 3 characters, "abcd" gets 4 - 0 = 4. N of 0 must be
    // caught before the modulo and leaves the text alone.
    const Case Cases[] = {
        {"abc", 4, "abc-"},       {"abcd", 4, "abcd----"}, {"", 3, "---"},
        {"abcde", 4, "abcde---"}, {"abc", 1, "abc-"},      {"abc", 0, "abc"},
    };
    for (const auto &C : Cases) {
        std::string S = C.In;
        Utils::padTo(S, C.N, '-');
        EXPECT_EQ(S, C.Out) << C.In << " " << C.N;
    }
    std::string S = "ab";
    // Without a third argument the filler is a zero byte, so the expected string needs its
    // explicit length of 3.
    Utils::padTo(S, 3);
    EXPECT_EQ(S, std::string("ab\0", 3));
}

TEST(IsAlphaNumeric, LettersAndDigitsOnly) {
    // Empty text passes because it has no offending character; a caller that needs content has to
    // check for that separately.
    EXPECT_TRUE(Utils::IsAlphaNumeric(""));
    EXPECT_TRUE(Utils::IsAlphaNumeric("abcXYZ019"));
    EXPECT_FALSE(Utils::IsAlphaNumeric("abc-1"));
    EXPECT_FALSE(Utils::IsAlphaNumeric("a b"));
    // The accented letter is two UTF-8 bytes above 0x7f, and neither counts as a letter.
    EXPECT_FALSE(Utils::IsAlphaNumeric("caf\xc3\xa9"));
}

TEST(ValidateURI, TrueWhenTheParserAcceptsIt) {
    EXPECT_TRUE(Utils::ValidateURI("https://example.com:8443/a/b?c=d"));
    // A relative reference parses too, so true does not mean that the text has a scheme or a host.
    EXPECT_TRUE(Utils::ValidateURI("relative/path"));
    EXPECT_FALSE(Utils::ValidateURI("https://host:notaport/"));
    EXPECT_FALSE(Utils::ValidateURI("https://host/%zz"));
}

TEST(ValidEMailAddress, WholeTextMatchOfTheLowerCasePattern) {
    // Upper case fails on both sides of the @, so callers that accept mixed case must lower the
    // address first. The domain needs no dot ("a-b@c-d"). A dot or plus sign must stand between
    // other characters: "ann+@" and "ann..lee@" fail. The trailing space fails because the whole
    // text has to match.
    const std::pair<std::string, bool> Cases[] = {
        {"ann@example.com", true},
        {"ann.lee_2@mail.example.com", true},
        {"ann+news@example.com", true},
        {"a-b@c-d", true},
        {"Ann@example.com", false},
        {"ann@Example.com", false},
        {"ann@", false},
        {"@example.com", false},
        {"ann@@example.com", false},
        {"ann@example.com ", false},
        {"ann+@example.com", false},
        {"ann..lee@example.com", false},
    };
    for (const auto &[In, Valid] : Cases)
        EXPECT_EQ(Utils::ValidEMailAddress(In), Valid) << In;
}

// Addresses from outside can be of any length: a matcher that recurses per character
// would overflow the stack on these.
TEST(ValidEMailAddress, VeryLongAddressesAreAnsweredWithoutCrashing) {
    EXPECT_TRUE(Utils::ValidEMailAddress(std::string(200000, 'a') + "@example.com"));
    // 100000 short pieces, and an error that only the very last character reveals: the second @
    // makes the match fail after everything before it fitted, which is the costly case for a
    // matcher that backtracks.
    std::string Dotted;
    for (int i = 0; i < 100000; ++i)
        Dotted += "a.";
    EXPECT_FALSE(Utils::ValidEMailAddress(Dotted + "a@example.com@"));
}

// --- base64 ---

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    // The lengths cover all remainders modulo three, and with them two, one and no padding
    // characters. The last entry splits into the six-bit values 62, 63, 62, 63, the two symbols
    // that are neither letters nor digits.
    const std::pair<std::string, std::string> Cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"A", "QQ=="},
        {"\xfb\xff\xbf", "+/+/"},
    };
    for (const auto &[Plain, Encoded] : Cases) {
        EXPECT_EQ(Base64(Plain), Encoded) << Plain;
        EXPECT_EQ(Utils::base64decode(Encoded), Bytes(Plain)) << Encoded;
    }
}

TEST(Base64, RoundTripsEveryByteValue) {
    std::vector<unsigned char> All(256);
    for (int I = 0; I < 256; ++I)
        All[I] = static_cast<unsigned char>(I);
    // These lengths leave remainders 2, 0 and 1 modulo three, so long input is tried with each
    // kind of ending. Only 256 includes the byte 0xff.
    for (uint32_t Len : {254u, 255u, 256u}) {
        auto Text = Utils::base64encode(All.data(), Len);
        EXPECT_EQ(Utils::base64decode(Text), std::vector<unsigned char>(All.begin(), All.begin() + Len));
    }
}

TEST(Base64, RejectsMalformedText) {
    // The inputs with a space are eight characters long, so they pass the length check and fail on
    // the character itself: white space is not skipped. Padding may take up at most two places and
    // only at the very end, so "QQ==QUJD" fails although each half is valid alone.
    const std::pair<std::string, std::string> Cases[] = {
        {"QQ", "Invalid base64 length!"},
        {"QUJDR", "Invalid base64 length!"},
        {"QU!B", "Invalid character in base64!"},
        {"QUJD QUJ", "Invalid character in base64!"},
        {"QUJDQ UJ", "Invalid character in base64!"},
        {"QQ=A", "Invalid padding in base64!"},
        {"Q===", "Invalid padding in base64!"},
        {"====", "Invalid padding in base64!"},
        {"QQ==QUJD", "Invalid padding in base64!"},
        {"QU=DQUJD", "Invalid padding in base64!"},
    };
    for (const auto &[In, Message] : Cases) {
        try {
            (void)Utils::base64decode(In);
            // Reached only when nothing was thrown; without it, accepted input would pass the test
            // unnoticed.
            ADD_FAILURE() << In << " was accepted";
        } catch (const std::runtime_error &E) {
            EXPECT_EQ(std::string(E.what()), Message) << In;
        }
    }
}

// --- Serial numbers and MAC addresses ---

TEST(NormalizeMac, StripsSeparatorsAndLowersValidAddresses) {
    struct Case {
        std::string In;
        bool Ok;
        std::string Out;
    };
    // Separators are removed even when the result is false, but lower case is applied only to a
    // valid address: the seven-byte one comes back as "AABBCCDDEEFF00". A caller that needs the
    // original text after a failure must keep its own copy.
    const Case Cases[] = {
        {"AA:BB:CC:DD:EE:FF", true, "aabbccddeeff"},
        {"aa-bb-cc-dd-ee-0f", true, "aabbccddee0f"},
        {"AaBbCcDdEeFf", true, "aabbccddeeff"},
        {"aa:bb:cc:dd:ee", false, "aabbccddee"},
        {"aa:bb:cc:dd:ee:fg", false, "aabbccddeefg"},
        {"AA:BB:CC:DD:EE:FF:00", false, "AABBCCDDEEFF00"},
        {"", false, ""},
    };
    for (const auto &C : Cases) {
        // The function edits its argument in place, so it works on a copy of the constant case.
        std::string Mac = C.In;
        EXPECT_EQ(Utils::NormalizeMac(Mac), C.Ok) << C.In;
        EXPECT_EQ(Mac, C.Out) << C.In;
    }
}

TEST(SerialNumbers, ValidityChecks) {
    // Length alone does not make a serial number invalid until 30 characters, and the empty one is
    // accepted. Separators are not: they have to be stripped first.
    EXPECT_TRUE(Utils::ValidSerialNumber(""));
    EXPECT_TRUE(Utils::ValidSerialNumber("aabbccDDEEFF"));
    EXPECT_TRUE(Utils::ValidSerialNumber(std::string(29, 'a')));
    EXPECT_FALSE(Utils::ValidSerialNumber(std::string(30, 'a')));
    EXPECT_FALSE(Utils::ValidSerialNumber("aa:bb"));

    EXPECT_TRUE(Utils::ValidUUID("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"));
    // The check covers the characters and the length, not the layout: hex digits and hyphens, at
    // least one hyphen, at most 36 characters. A lone "-" therefore passes, while 36 hex digits
    // without a hyphen do not.
    EXPECT_TRUE(Utils::ValidUUID("-"));
    EXPECT_FALSE(Utils::ValidUUID(std::string(36, 'a')));
    EXPECT_FALSE(Utils::ValidUUID(""));
    EXPECT_FALSE(Utils::ValidUUID("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0a"));
    EXPECT_FALSE(Utils::ValidUUID("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1fg"));
}

TEST(SerialNumbers, ConversionsToAndFromIntegers) {
    EXPECT_EQ(Utils::SerialNumberToInt("aabbccddeeff"), 0xaabbccddeeffULL);
    // Leading spaces and a 0x prefix are accepted, and reading stops at the first character that
    // is not a hex digit, so "12zz" gives 0x12. An exception comes only when there is no digit at
    // all or the value needs more than 64 bits.
    EXPECT_EQ(Utils::SerialNumberToInt("  0x1F"), 0x1fULL);
    EXPECT_EQ(Utils::SerialNumberToInt("12zz"), 0x12ULL);
    EXPECT_EQ(Utils::SerialNumberToInt("ffffffffffffffff"), UINT64_MAX);
    EXPECT_THROW((void)Utils::SerialNumberToInt("zz"), std::invalid_argument);
    EXPECT_THROW((void)Utils::SerialNumberToInt(""), std::invalid_argument);
    EXPECT_THROW((void)Utils::SerialNumberToInt("1ffffffffffffffff"), std::out_of_range);

    EXPECT_EQ(Utils::IntToSerialNumber(255), "0000000000ff");
    EXPECT_EQ(Utils::IntToSerialNumber(0xAABBCCDDEEFFULL), "aabbccddeeff");
    // Only the low 48 bits fit into twelve digits. The leading 1234 is lost, so different integers
    // can give the same serial number.
    EXPECT_EQ(Utils::IntToSerialNumber(0x1234AABBCCDDEEFFULL), "aabbccddeeff");

    EXPECT_EQ(Utils::SerialNumberToOUI("aa:bb:cc:dd:ee:ff"), 0xaabbccULL);
    EXPECT_EQ(Utils::SerialNumberToOUI("AABBCC112233"), 0xaabbccULL);
    // The value is built from up to six hex digits. Fewer are not shifted into place, so "abc" is
    // 0xabc and not 0xabc000.
    EXPECT_EQ(Utils::SerialNumberToOUI("abc"), 0xabcULL);

    EXPECT_EQ(Utils::MACToInt("aa:bb:cc:dd:ee:ff"), 0xaabbccddeeffULL);
    EXPECT_EQ(Utils::MACToInt("AABBCCDDEEFF"), 0xaabbccddeeffULL);
    // A colon is skipped, but another character that is not a hex digit takes up a place as zero:
    // 1, then 0x10, then 0x102. Empty text gives 0 here, where SerialNumberToInt throws.
    EXPECT_EQ(Utils::MACToInt("1x2"), 0x102ULL);
    EXPECT_EQ(Utils::MACToInt(""), 0ULL);
}

TEST(SerialNumbers, MatchIgnoresTheLowBits) {
    // Two low bits are ignored by default: 0xf0 and 0xf3 both become 0x3c when shifted right by
    // two, while 0xf4 becomes 0x3d. With 0 bits the numbers must be equal.
    EXPECT_TRUE(Utils::SerialNumberMatch("aabbccddeef0", "aabbccddeef3"));
    EXPECT_FALSE(Utils::SerialNumberMatch("aabbccddeef0", "aabbccddeef4"));
    EXPECT_FALSE(Utils::SerialNumberMatch("aabbccddeef0", "aabbccddeef1", 0));
    EXPECT_TRUE(Utils::SerialNumberMatch("aabbccddeef0", "aabbccddeeff", 4));
    // Shifting by 63 leaves just the top bit, which is 1 in both numbers.
    EXPECT_TRUE(Utils::SerialNumberMatch("8000000000000000", "8fffffffffffffff", 63));
    // A shift the integer cannot take matches nothing.
    EXPECT_FALSE(Utils::SerialNumberMatch("aa", "aa", 64));
    // Even equal numbers do not match here. Shifting a 64-bit value by 64 or more, or by a
    // negative count, is undefined in C++, so the range has to be tested before the shift.
    EXPECT_FALSE(Utils::SerialNumberMatch("aa", "aa", -1));
}

TEST(SerialToMAC, PadsOrCutsToTwelveAndPairs) {
    // Zeros are added on the right, so a short number keeps its leading bytes, and a long one
    // loses its end. Upper and lower case are kept.
    const std::pair<std::string, std::string> Cases[] = {
        {"aabbccddeeff", "aa:bb:cc:dd:ee:ff"},
        {"AABBCC", "AA:BB:CC:00:00:00"},
        {"aabbccddeeff0011", "aa:bb:cc:dd:ee:ff"},
        {"", "00:00:00:00:00:00"},
    };
    for (const auto &[In, Out] : Cases)
        EXPECT_EQ(Utils::SerialToMAC(In), Out) << In;
}

TEST(ToHex, TwoLowerCaseDigitsPerByte) {
    EXPECT_EQ(Utils::ToHex({}), "");
    // Each byte keeps its leading zero, so 0x0a becomes "0a" and the text is exactly twice as long
    // as the data.
    EXPECT_EQ(Utils::ToHex({0x00, 0x0a, 0xff, 0x7B}), "000aff7b");
}

// --- Hashing ---

TEST(ComputeHash, IsTheSha384OfTheConcatenatedTexts) {
    // The SHA-384 test vector for "abc".
    const std::string Abc = "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
                            "8086072ba1e7cc2358baeca134c825a7";
    EXPECT_EQ(Utils::ComputeHash(std::string("abc")), Abc);
    // The arguments are joined without a separator, so where one ends and the next begins does not
    // affect the hash.
    EXPECT_EQ(Utils::ComputeHash("a", std::string("b"), "c"), Abc);

    const std::string Endpoint = "https://localhost:16001";
    // printf is used because it adds no newline, which would change the digest. The number is
    // hashed as its decimal text "42".
    auto R = RunCommand("printf '%s' '" + Endpoint + "42' | openssl dgst -sha384 -r");
    ASSERT_EQ(R.ExitCode, 0) << R.Output;
    // With -r the digest comes first on the line, and 384 bits make 96 hex digits.
    const std::string Expected = R.Output.substr(0, 96);
    EXPECT_EQ(Utils::ComputeHash(Endpoint, 42), Expected);
    EXPECT_EQ(Utils::ComputeHash(Endpoint, 42).size(), 96u);
}

// --- Time ---

TEST(ParseTime, OneToThreeTrimmedPieces) {
    struct Case {
        std::string In;
        bool Ok;
        int H, M, S;
    };
    // Missing pieces become 0, and so does a piece that does not start with a number, so "x:5" is
    // accepted as 0:05. Digits are read up to the first other character, hence 9 from "9am". More
    // than three pieces, or none, give false.
    const Case Cases[] = {
        {"10:20:30", true, 10, 20, 30}, {" 7 : 05 ", true, 7, 5, 0}, {"12", true, 12, 0, 0},
        {"x:5", true, 0, 5, 0},         {"10:", true, 10, 0, 0},     {"9am:15min", true, 9, 15, 0},
        {"1:2:3:4", false, 0, 0, 0},    {"", false, 0, 0, 0},
    };
    for (const auto &C : Cases) {
        // Starting from -1 shows that all three outputs are written, even on failure, when they
        // become 0.
        int H = -1, M = -1, S = -1;
        EXPECT_EQ(Utils::ParseTime(C.In, H, M, S), C.Ok) << C.In;
        EXPECT_EQ(std::make_tuple(H, M, S), std::make_tuple(C.H, C.M, C.S)) << C.In;
    }
}

TEST(ParseDate, ExactlyThreePieces) {
    struct Case {
        std::string In;
        bool Ok;
        int Y, M, D;
    };
    // An empty middle piece still counts, so "2024--5" is accepted with month 0. True means that
    // there were three pieces, not that the date exists.
    const Case Cases[] = {
        {"2024-01-05", true, 2024, 1, 5}, {" 2024 - 12 - 31 ", true, 2024, 12, 31},
        {"2024--5", true, 2024, 0, 5},    {"2024-01", false, 0, 0, 0},
        {"2024-01-05-1", false, 0, 0, 0}, {"", false, 0, 0, 0},
    };
    for (const auto &C : Cases) {
        int Y = -1, M = -1, D = -1;
        EXPECT_EQ(Utils::ParseDate(C.In, Y, M, D), C.Ok) << C.In;
        EXPECT_EQ(std::make_tuple(Y, M, D), std::make_tuple(C.Y, C.M, C.D)) << C.In;
    }
}

TEST(CompareTime, TrueWhenTheFirstTimeIsNotLater) {
    // The arguments go in pairs, both hours first, then both minutes, then both seconds, and not
    // time by time. All are plain integers, so a mix-up would compile.
    struct Case {
        int H1, H2, M1, M2, S1, S2;
        bool Result;
    };
    // A smaller unit counts only when the larger ones are equal: 9:59:59 is not later than
    // 10:00:00 although its minutes and seconds are greater. Equal times give true.
    const Case Cases[] = {
        {10, 10, 30, 20, 5, 10, false}, {10, 10, 20, 20, 5, 5, true},  {9, 10, 59, 0, 59, 0, true},
        {11, 10, 0, 59, 0, 59, false},  {10, 10, 20, 21, 59, 0, true}, {10, 10, 20, 20, 6, 5, false},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(Utils::CompareTime(C.H1, C.H2, C.M1, C.M2, C.S1, C.S2), C.Result)
            << C.H1 << ":" << C.M1 << ":" << C.S1 << " vs " << C.H2 << ":" << C.M2 << ":" << C.S2;
}

TEST(SecondsToNiceText, DaysThenUnpaddedClock) {
    EXPECT_EQ(Utils::SecondsToNiceText(0), "0 days, 0:0:0");
    // One of each unit, 90061 seconds in total. The word "days" does not change for a single day.
    EXPECT_EQ(Utils::SecondsToNiceText(86400 + 3600 + 60 + 1), "1 days, 1:1:1");
    EXPECT_EQ(Utils::SecondsToNiceText(86399), "0 days, 23:59:59");
    EXPECT_EQ(Utils::SecondsToNiceText(10 * 86400 + 7), "10 days, 0:0:7");
}

// --- Files ---

class Files : public ::testing::Test {
  protected:
    // The test framework builds a new fixture object for each test, so each starts with an empty
    // directory of its own.
    TempDir Dir{"zu_utils_files"};
    Poco::File Make(const std::string &Name, const std::string &Content) {
        WriteFile(Dir / Name, Content);
        return Poco::File(Dir / Name);
    }
};

TEST_F(Files, LoadFileReadsEverythingOrNothing) {
    // The explicit length of 14 keeps the zero byte and what follows it, so a reader that stops at
    // a zero would be caught.
    const std::string Content("line 1\n\0line 2", 14);
    EXPECT_EQ(Utils::LoadFile(Make("a.txt", Content)), Content);
    EXPECT_EQ(Utils::LoadFile(Make("empty", "")), "");
    // A missing file and a directory give the same empty string as an empty file; callers cannot
    // tell these cases apart by the result.
    EXPECT_EQ(Utils::LoadFile(Poco::File(Dir / "missing")), "");
    EXPECT_EQ(Utils::LoadFile(Poco::File(Dir.Path())), "");
}

TEST_F(Files, BinaryFileToHexStringListsBytesThirtyTwoALine) {
    EXPECT_EQ(Utils::BinaryFileToHexString(Make("two", std::string("\x00\xff", 2))), "\r\n0x00, 0xff");
    EXPECT_EQ(Utils::BinaryFileToHexString(Make("empty", "")), "");
    EXPECT_EQ(Utils::BinaryFileToHexString(Poco::File(Dir / "missing")), "");

    std::string Content;
    std::string Expected;
    // 33 bytes are one more than a line holds, so line breaks come before bytes 0 and 32. The
    // first line starts with a break as well, and the comma stays at the end of the line before.
    for (int I = 0; I < 33; ++I) {
        Content += static_cast<char>(I);
        Expected += std::string(I > 0 ? ", " : "") + (I % 32 == 0 ? "\r\n" : "") + "0x" +
                    Utils::ToHex({static_cast<unsigned char>(I)});
    }
    EXPECT_EQ(Utils::BinaryFileToHexString(Make("thirty-three", Content)), Expected);
    // Guards the expected text itself: 0x1f is byte 31, the last of the first line.
    EXPECT_NE(Expected.find("0x1f, \r\n0x20"), std::string::npos);
}

TEST(FindMediaType, ByExactExtension) {
    using E = Utils::MediaTypeEncodings;
    // Only the part after the last dot counts ("app.min.js"), and case matters: "LOGO.PNG" falls
    // back to the generic binary type, as do unknown and missing extensions. None of these files
    // has to exist, because the name alone decides.
    const std::tuple<std::string, E, std::string> Cases[] = {
        {"/www/logo.png", E::BINARY, "image/png"},
        {"anim.gif", E::BINARY, "image/gif"},
        {"photo.jpeg", E::BINARY, "image/jpeg"},
        {"photo.jpg", E::BINARY, "image/jpeg"},
        {"icon.svg", E::PLAIN, "image/svg+xml"},
        {"icon.svgz", E::PLAIN, "image/svg+xml"},
        {"index.html", E::PLAIN, "text/html"},
        {"site.css", E::PLAIN, "text/css"},
        {"app.min.js", E::PLAIN, "application/javascript"},
        {"LOGO.PNG", E::BINARY, "application/octet-stream"},
        {"page.htm", E::BINARY, "application/octet-stream"},
        {"README", E::BINARY, "application/octet-stream"},
    };
    for (const auto &[Name, Encoding, Type] : Cases) {
        auto M = Utils::FindMediaType(Poco::File(Name));
        EXPECT_EQ(M.Encoding, Encoding) << Name;
        EXPECT_EQ(M.ContentType, Type) << Name;
    }
}

// --- Compressed data ---

std::string Compress(const std::string &Plain) {
    // compressBound gives the largest size the result can have. compress then overwrites Size with
    // the real one, and the buffer is cut to it.
    uLongf Size = compressBound(static_cast<uLong>(Plain.size()));
    std::string Out(Size, '\0');
    // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns a string.
    EXPECT_EQ(compress(reinterpret_cast<Bytef *>(Out.data()), &Size,
                       reinterpret_cast<const Bytef *>(Plain.data()), static_cast<uLong>(Plain.size())),
              Z_OK);
    Out.resize(Size);
    return Out;
}

// Text that compresses by a factor between the first guess (20) and the last (300).
std::string ModeratelyCompressibleText() {
    // The C++ standard fixes the sequence of this generator for a given seed, so the text, and
    // with it the compression ratio, does not vary from run to run.
    std::mt19937 Random(7);
    std::string S(6000, 'a');
    for (int I = 0; I < 100; ++I)
        S += static_cast<char>('a' + Random() % 26);
    return S;
}

TEST(ExtractBase64CompressedData, InflatesWithTheAnnouncedOrAGuessedSize) {
    const std::string Small = "{\"config\":\"small and hardly compressible\"}";
    const std::string Moderate = ModeratelyCompressibleText();
    const double Ratio = double(Moderate.size()) / double(Compress(Moderate).size());
    // These two checks prove the premise: an output buffer of 20 times the input is too small and
    // one of 300 times is enough, so a later guess has to succeed after the first one failed.
    ASSERT_GT(Ratio, 30.0);
    ASSERT_LT(Ratio, 290.0);

    // 0 means that no size is known. An announced size of 10 is far too small for the 6100 bytes
    // and must not end the attempt.
    const std::tuple<std::string, uint64_t> Cases[] = {
        {Small, Small.size()}, {Small, 0}, {Moderate, Moderate.size()}, {Moderate, 0}, {Moderate, 10},
    };
    for (const auto &[Plain, Announced] : Cases) {
        std::string Out;
        EXPECT_TRUE(Utils::ExtractBase64CompressedData(Base64(Compress(Plain)), Out, Announced))
            << Plain.size() << " bytes, announced " << Announced;
        EXPECT_EQ(Out, Plain);
    }
}

TEST(ExtractBase64CompressedData, StopsAtTheFirstZeroByte) {
    std::string Out;
    // All seven bytes are inflated, but the result is taken as a C string, so binary content would
    // be cut at its first zero.
    ASSERT_TRUE(Utils::ExtractBase64CompressedData(Base64(Compress(std::string("abc\0def", 7))), Out, 7));
    EXPECT_EQ(Out, "abc");
}

TEST(ExtractBase64CompressedData, FailsWithoutTouchingTheOutput) {
    const std::string Zeros(2'000'000, '\0');
    const std::string Packed = Base64(Compress(Zeros));
    // Confirms that the data really exceeds the largest guess; otherwise the first case below
    // would succeed.
    ASSERT_GT(Zeros.size() / Utils::base64decode(Packed).size(), 300u);

    const std::string Valid = Base64(Compress("some text"));
    // "truncated" loses four base64 characters, so the text still decodes and it is zlib that must
    // notice the missing end. "bad base64 length" loses one, and there the decoder's exception has
    // to become a plain false.
    const std::tuple<std::string, std::string, uint64_t> Cases[] = {
        {"ratio beyond the last guess", Packed, 0},
        {"not zlib data", Base64("plainly not compressed"), 0},
        {"truncated", Valid.substr(0, Valid.size() - 4), 0},
        {"bad base64 length", Valid.substr(1), 0},
        {"empty", "", 0},
    };
    for (const auto &[What, Input, Announced] : Cases) {
        std::string Out = "untouched";
        EXPECT_FALSE(Utils::ExtractBase64CompressedData(Input, Out, Announced)) << What;
        EXPECT_EQ(Out, "untouched") << What;
    }
    // The announced size rescues the highly compressed case.
    std::string Out;
    EXPECT_TRUE(Utils::ExtractBase64CompressedData(Packed, Out, Zeros.size()));
    // Success with an empty result, since the very first byte is zero. The return value and not
    // the text tells whether the data was good.
    EXPECT_EQ(Out, "");
}

// --- Thread names ---

std::string OsThreadName() {
    // The directories below /proc/self/task are named by the kernel's thread number, which differs
    // from std::thread::id. The comm file ends with a newline, which is removed below.
    const auto Tid = static_cast<long>(syscall(SYS_gettid));
    std::string Name = ReadFile("/proc/self/task/" + std::to_string(Tid) + "/comm");
    if (!Name.empty() && Name.back() == '\n')
        Name.pop_back();
    return Name;
}

TEST(SetThreadName, ReachesTheOperatingSystemCutToFifteen) {
    std::string Short, Long;
    // The name belongs to the calling thread, so it is set and read inside it. The strings are
    // looked at only after join, so no two threads use them at once. This is not a Poco thread:
    // Poco::Thread::current() is null here, and the helper has to cope with that.
    std::thread T([&] {
        Utils::SetThreadName("Kafka:Prod");
        Short = OsThreadName();
        Utils::SetThreadName(std::string("fmwk:EventMgr-with-a-long-tail"));
        Long = OsThreadName();
    });
    T.join();
    EXPECT_EQ(Short, "Kafka:Prod");
    // Linux keeps 16 bytes for a thread name including the final zero, which leaves 15 characters.
    EXPECT_EQ(Long, "fmwk:EventMgr-w");
}

TEST(SetThreadName, NamesThePocoThreadInFull) {
    std::string PocoName, OsName;
    Poco::Thread T;
    T.startFunc([&] {
        // Poco stores the name in its own thread object and so keeps all 28 characters; only the
        // kernel's copy is cut.
        Utils::SetThreadName("alb-request-with-a-long-name");
        PocoName = Poco::Thread::current()->getName();
        OsName = OsThreadName();
    });
    T.join();
    EXPECT_EQ(PocoName, "alb-request-with-a-long-name");
    EXPECT_EQ(OsName, "alb-request-wit");
}

// A name set again after the library renamed the thread (as a pool does when it hands the
// thread a new task) is not taken for unchanged; setting the same name twice keeps it.
TEST(SetThreadName, SetsAgainANameTheLibraryReplaced) {
    std::string AfterRepeat, AfterLibrary;
    Poco::Thread T;
    T.startFunc([&] {
        Utils::SetThreadName("x-rest:41");
        Utils::SetThreadName("x-rest:41");
        AfterRepeat = Poco::Thread::current()->getName() + "/" + OsThreadName();
        // Changes the name without going through the helper. One that merely remembered its last
        // argument would skip the next call and leave "pool-name" in place.
        Poco::Thread::current()->setName("pool-name");
        Utils::SetThreadName("x-rest:41");
        AfterLibrary = Poco::Thread::current()->getName() + "/" + OsThreadName();
    });
    T.join();
    EXPECT_EQ(AfterRepeat, "x-rest:41/x-rest:41");
    EXPECT_EQ(AfterLibrary, "x-rest:41/x-rest:41");
}

// --- Request targets ---

TEST(RequestPath, SameAsTheUriParserGives) {
    for (const std::string Target :
         {"/api/v1/hello", "/", "/api/v1/hello/", "//twice/slashed", "/api/v1/system?command=info", "/a%20b",
          "/a+b", "/p#fragment", "/p?q#f", "http://host:8080/p?q=1", "relative/path", "/api/v1/Hello", ""}) {
        // The expected value comes from the parser itself, so for odd targets such as
        // "//twice/slashed" the rule is agreement with Poco, whatever it gives.
        EXPECT_EQ(Utils::RequestPath(Target), Poco::URI(Target).getPath()) << "'" << Target << "'";
    }
    // Fixed results besides the comparison: escapes are decoded and the query is dropped.
    EXPECT_EQ(Utils::RequestPath("/a%20b"), "/a b");
    EXPECT_EQ(Utils::RequestPath("/api/v1/system?command=info"), "/api/v1/system");
}

TEST(RequestPath, BadEscapesFailAsInTheUriParser) {
    for (const std::string Target : {"/a%zz", "/a%", "/a%2"}) {
        // First shows that the parser rejects the target, then that the helper throws the same
        // type. The three escapes have wrong digits, no digits and one digit. Code that passes on
        // a raw target must be ready to catch this.
        EXPECT_THROW((void)Poco::URI(Target), Poco::SyntaxException) << Target;
        EXPECT_THROW((void)Utils::RequestPath(Target), Poco::SyntaxException) << Target;
    }
}

// --- Constants ---

TEST(Constants, AccessPointCommandList) {
    const auto &L = APCommands::NexoraAPCommands;
    // Must stop the test on failure, because the lines below read fixed positions. They also pin
    // the order, so inserting a command near the front breaks the check of index 5.
    ASSERT_EQ(L.size(), 18u);
    EXPECT_STREQ(L.front(), "capabilities");
    EXPECT_STREQ(L[5], "rtty");
    EXPECT_STREQ(L.back(), "script");
    for (const char *Name : L) {
        // The entries are C strings, so these macros compare the characters; a plain comparison
        // would compare addresses.
        EXPECT_STRNE(Name, RESTAPI::Protocol::SERIALNUMBER);
        EXPECT_STRNE(Name, RESTAPI::Protocol::COMMAND);
    }
}

} // namespace
