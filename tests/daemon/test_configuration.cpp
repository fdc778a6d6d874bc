// The configuration layer of the application object: lookup, typed reads, path
// expansion and the layered reload in which earlier values survive.

#include <cstdlib>

#include <gtest/gtest.h>

#include "Poco/Exception.h"

#include "TestSupport.h"
#include "framework/MicroService.h"
#include "framework/MicroServiceExit.h"

using namespace zutest;

namespace {

// Checks a configuration object inside the test process: what typed reads return or throw, how
// paths expand, and what a second load does to earlier values. The fixture gives a test its own
// temporary directory and application object, and SetUp points ZU_CONF_TEST_CONFIG at that
// directory. A test writes the properties file first, then calls LoadConfigurationFile, then reads
// keys. The variable belongs to the whole process, so TearDown removes it again.
struct Configuration : ::testing::Test {
    TempDir Dir{"zu_conf"};
    std::string File = Dir / "zu_conf_test.properties";
    Tarvelo::MicroService App{
        "zu_conf_test.properties", "ZU_CONF_TEST_ROOT", "ZU_CONF_TEST_CONFIG", "zu_conf_test", 10000, {}};

    void SetUp() override { setenv("ZU_CONF_TEST_CONFIG", Dir.Path().c_str(), 1); }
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
