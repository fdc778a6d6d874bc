// The configuration layer of the application object: lookup, typed reads, path
// expansion and the layered reload in which earlier values survive.

#include <cstdlib>

#include <gtest/gtest.h>

#include "Poco/Exception.h"

#include "TestSupport.h"
#include "framework/ConfigurationException.h"
#include "framework/MicroService.h"
#include "framework/MicroServiceExit.h"

using namespace zutest;

namespace {

struct Configuration : ::testing::Test {
    TempDir Dir{"zu_conf"};
    std::string File = Dir / "zu_conf_test.properties";
    Tarvelo::MicroService App{
        "zu_conf_test.properties", "ZU_CONF_TEST_ROOT", "ZU_CONF_TEST_CONFIG", "zu_conf_test", 10000, {}};

    void SetUp() override { setenv("ZU_CONF_TEST_CONFIG", Dir.Path().c_str(), 1); }

    static std::string OkKey(size_t i) { return "ok." + std::to_string(i); }
    static std::string BadKey(size_t i) { return "bad." + std::to_string(i); }
    // Loads a file of the keys ok.<i> = Ok[i] and bad.<i> = Bad[i].
    void LoadOkAndBad(const std::vector<std::string> &Ok, const std::vector<std::string> &Bad) {
        Properties P;
        for (size_t i = 0; i < Ok.size(); ++i)
            P[OkKey(i)] = Ok[i];
        for (size_t i = 0; i < Bad.size(); ++i)
            P[BadKey(i)] = Bad[i];
        WriteProperties(File, P);
        App.LoadConfigurationFile();
    }
    void TearDown() override { unsetenv("ZU_CONF_TEST_CONFIG"); }
};

TEST_F(Configuration, TypedReadsAndDefaults) {
    WriteProperties(
        File,
        {{"a.int", "42"}, {"a.minus", "-1"}, {"a.bool", "yes"}, {"a.text", "hello"}, {"a.bad", "twelve"}});
    App.LoadConfigurationFile();
    EXPECT_EQ(App.ConfigGetInt("a.int", 0), 42u);
    EXPECT_EQ(App.ConfigGetInt("a.minus", 0), UINT64_MAX) << "minus one as its unsigned 64-bit pattern";
    EXPECT_EQ(App.ConfigGetInt("a.absent", 7), 7u);
    EXPECT_TRUE(App.ConfigGetBool("a.bool", false));
    EXPECT_FALSE(App.ConfigGetBool("a.absent", false));
    EXPECT_EQ(App.ConfigGetString("a.text", ""), "hello");
    EXPECT_EQ(App.ConfigGetString("a.absent", "dflt"), "dflt");
    // Without a default argument an absent key is an error.
    EXPECT_THROW((void)App.ConfigGetString("a.absent"), Poco::NotFoundException);
    // The default covers absent keys, not malformed ones: "twelve" throws instead of giving 0.
    EXPECT_THROW((void)App.ConfigGetInt("a.bad", 0), Poco::SyntaxException);
    EXPECT_THROW((void)App.ConfigGetBool("a.text", false), Poco::SyntaxException);
}

// Numbers are whole decimal numbers: the library's reader would also take hexadecimal and
// thousands separators.
TEST_F(Configuration, NumbersAreDecimalDigitsOnly) {
    const std::vector<std::string> Ok{"0", "26052", "-1", "9223372036854775807"};
    const std::vector<uint64_t> Read{0, 26052, UINT64_MAX, INT64_MAX};
    const std::vector<std::string> Bad{"0x658e", "26,052", "1e3", "+5", "-", "12abc", "9223372036854775808"};
    LoadOkAndBad(Ok, Bad);
    for (size_t i = 0; i < Ok.size(); ++i)
        EXPECT_EQ(App.ConfigGetInt(OkKey(i), 7), Read[i]) << Ok[i];
    for (size_t i = 0; i < Bad.size(); ++i) {
        try {
            (void)App.ConfigGetInt(BadKey(i), 7);
            ADD_FAILURE() << Bad[i] << " was read as a number";
        } catch (const Poco::SyntaxException &E) {
            EXPECT_EQ(E.message().rfind(BadKey(i) + ": ", 0), 0u) << E.message();
        }
    }
    EXPECT_THROW((void)App.ConfigGetInt(OkKey(3)), Tarvelo::ConfigurationException) << "beyond an int";
}

TEST_F(Configuration, BooleansAreTheirSixWordsAndOneOrZero) {
    const std::vector<std::string> Ok{"true", "YES", "On", "1", "false", "no", "OFF", "0"};
    const std::vector<bool> Read{true, true, true, true, false, false, false, false};
    const std::vector<std::string> Bad{"2", "-1", "26,052", "maybe", "truth"};
    LoadOkAndBad(Ok, Bad);
    for (size_t i = 0; i < Ok.size(); ++i)
        EXPECT_EQ(App.ConfigGetBool(OkKey(i), !Read[i]), Read[i]) << Ok[i];
    for (size_t i = 0; i < Bad.size(); ++i)
        EXPECT_THROW((void)App.ConfigGetBool(BadKey(i), false), Poco::SyntaxException) << Bad[i];
}

// A file with a control character other than tab is refused as a whole, naming the key of
// its line; tabs and both kinds of line end are fine.
TEST_F(Configuration, ControlCharactersRefuseTheFileNamingTheKey) {
    struct Case {
        std::string Text;
        std::string Named; // empty: the file loads
    };
    const std::vector<Case> Cases{
        {"a = 1\r\nb = x\ty\r\n", ""},
        {std::string("port = 2\0 6051\n", 15), "port: "},
        {"a = 1\nb.c = x\x7fy\n", "b.c: "},
        {"long = one \\\n  two\x02\n", "long: "},
        {"# a note\x03\nz = 1\n", "(no key): "},
        {"ke\x01y = 1\n", "ke: "},
        // A CR that is not part of a CR LF line end would end the value and start a key.
        {"ui = https://a\rb\n", "ui: "},
        {"a = 1\nui = https://a\r", "ui: "},
        // Bytes that are not UTF-8 would reach replies raw.
        {"ui = https://\xff\xfe\xc3(\n", "ui: "},
        {"a = \xc0\xaf\n", "a: "}, // an overlong "/"
        {"a = \xed\xa0\x80\n", "a: "},
        {"k\xe9y = 1\n", "k: "},
        {"a = caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\n", ""},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Text);
        WriteFile(File, C.Text);
        if (C.Named.empty()) {
            EXPECT_NO_THROW(App.LoadConfigurationFile());
            continue;
        }
        try {
            App.LoadConfigurationFile();
            ADD_FAILURE() << "the file loaded";
        } catch (const Tarvelo::ConfigurationException &E) {
            EXPECT_EQ(E.message().rfind(C.Named, 0), 0u) << E.message();
        }
    }
    EXPECT_EQ(App.ConfigGetString("b", ""), "x\ty");
    EXPECT_EQ(App.ConfigGetString("port", "none"), "none") << "a refused file adds nothing";
}

// A UTF-8 byte order mark at the start of the file is no part of the first key.
TEST_F(Configuration, ByteOrderMarkAtTheStartIsSkipped) {
    WriteFile(File, "\xef\xbb\xbf"
                    "alb.port = 16000\nnext = \xef\xbb\xbfkept\n");
    App.LoadConfigurationFile();
    EXPECT_EQ(App.ConfigGetInt("alb.port", 15015), 16000u);
    EXPECT_EQ(App.ConfigGetString("next", ""), "\xef\xbb\xbfkept") << "only at the start of the file";
}

// What a value becomes: backslash escapes when the file is read, then "${name}" references
// at every read; the same for every value, passwords included.
TEST_F(Configuration, ValuesAreUnescapedAndExpandedAsTheReferenceSays) {
    WriteFile(File, "password = a:b c\\d\n"
                    "backslash = C:\\\\dir\n"
                    "escapes = 1\\t2\n"
                    "host = example.org\n"
                    "uri = https://${host}/x\n"
                    "unknown = ${no.such.key}\n"
                    "dollar = $\n"
                    "literal = ${dollar}{host}\n"
                    "system = ${system.osName}\n"
                    "twice = first\n"
                    "twice = second\n"
                    "no.separator\n"
                    "colon: value\n"
                    "continued = one \\\n   two\n");
    App.LoadConfigurationFile();
    const std::map<std::string, std::string> Expected{
        {"password", "a:b cd"},        {"backslash", "C:\\dir"},
        {"escapes", "1\t2"},           {"uri", "https://example.org/x"},
        {"unknown", "${no.such.key}"}, {"literal", "${host}"},
        {"system", "Linux"},           {"twice", "second"},
        {"no.separator", ""},          {"colon", "value"},
        {"continued", "one    two"},
    };
    for (const auto &[Key, Value] : Expected)
        EXPECT_EQ(App.ConfigGetString(Key, "(absent)"), Value) << Key;
}

// A fault of a "${...}" reference is named by its key when the file is loaded.
TEST_F(Configuration, BrokenReferencesRefuseTheFileNamingTheKey) {
    struct Case {
        std::string Text, Named, Reason;
    };
    // k<n> = ${k<n-1>} down to k0: read through n references in a row.
    auto Chain = [](int N) {
        std::string Text = "k0 = end\n";
        for (int i = 1; i <= N; ++i)
            Text += "k" + std::to_string(i) + " = ${k" + std::to_string(i - 1) + "}\n";
        return Text;
    };
    WriteFile(File, Chain(9));
    App.LoadConfigurationFile();
    EXPECT_EQ(App.ConfigGetString("k9", ""), "end");
    const std::vector<Case> Cases{
        {Chain(10), "k10: ", "10 or more deep"},
        {"a = ${b}\nb = ${a}\n", "a: ", "lead back"},
        {"ok = 1\nself = x${self}\n", "self: ", "lead back"},
        {"pw = ab${cd\n", "pw: ", "without a closing"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Text);
        WriteFile(File, C.Text);
        try {
            App.LoadConfigurationFile();
            ADD_FAILURE() << "the file loaded";
        } catch (const Tarvelo::ConfigurationException &E) {
            EXPECT_EQ(E.message().rfind(C.Named, 0), 0u) << E.message();
            EXPECT_NE(E.message().find(C.Reason), std::string::npos) << E.message();
        }
    }
    EXPECT_EQ(App.ConfigGetString("ok", "none"), "none") << "a refused file adds nothing";
    EXPECT_EQ(App.ConfigGetString("k10", "none"), "none");
}

TEST_F(Configuration, PathsExpandVariablesAndHome) {
    setenv("ZU_CONF_TEST_ROOT", "/srv/zu", 1);
    // A fixed HOME makes the expected expansion of "~" independent of the account that runs the
    // tests.
    setenv("HOME", "/home/tester", 1);
    WriteProperties(File, {{"p.var", "$ZU_CONF_TEST_ROOT/logs"},
                           {"p.braces", "${ZU_CONF_TEST_ROOT}/data"},
                           {"p.home", "~/zu"},
                           {"p.unset", "$ZU_CONF_TEST_NOT_SET/x"}});
    App.LoadConfigurationFile();
    EXPECT_EQ(App.ConfigPath("p.var", ""), "/srv/zu/logs");
    EXPECT_EQ(App.ConfigPath("p.braces", ""), "/srv/zu/data");
    EXPECT_EQ(App.ConfigPath("p.home", ""), "/home/tester/zu");
    // An unset variable expands to nothing, so "$ZU_CONF_TEST_NOT_SET/x" becomes "/x" and is no
    // error.
    EXPECT_EQ(App.ConfigPath("p.unset", ""), "/x");
    EXPECT_EQ(App.ConfigGetString("p.var", ""), "$ZU_CONF_TEST_ROOT/logs") << "strings stay unexpanded";
    unsetenv("ZU_CONF_TEST_ROOT");
}

TEST_F(Configuration, ReloadKeepsKeysTheNewFileNoLongerHas) {
    WriteProperties(File, {{"k.kept", "old"}, {"k.changed", "1"}});
    App.LoadConfigurationFile();
    // k.kept is left out here, so "old" below can come only from the first load.
    WriteProperties(File, {{"k.changed", "2"}, {"k.new", "yes"}});
    App.LoadConfigurationFile();
    EXPECT_EQ(App.ConfigGetString("k.kept", ""), "old");
    EXPECT_EQ(App.ConfigGetInt("k.changed", 0), 2u);
    EXPECT_EQ(App.ConfigGetString("k.new", ""), "yes");
}

// No file is written here. The exit arrives as an exception carrying the code, so it can be
// checked without ending the test process.
TEST_F(Configuration, MissingFileEndsWithExitCode78) {
    try {
        App.LoadConfigurationFile();
        FAIL() << "a missing file must end start-up";
    } catch (const Tarvelo::MicroServiceExit &E) {
        EXPECT_EQ(E.Code, 78);
    }
}

} // namespace
