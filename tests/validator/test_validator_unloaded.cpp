// The configuration validator before anything has loaded a schema. A loaded schema
// cannot be unloaded again (a failed load falls back to the built-in one), so this
// case runs in a program of its own.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "framework/ConfigurationValidator.h"

namespace {

TEST(ConfigurationValidatorVerdict, WithoutSchemaNothingIsAccepted) {
    auto Sample = zutest::ReadFile(std::string(ZU_VALIDATOR_TEST_DATA) + "/sample_configuration.json");
    ASSERT_FALSE(Sample.empty());
    std::string Error;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(Tarvelo::ConfigurationValidator()->Validate(Sample, Error));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(Error, "The configuration validator has no schema loaded.");
}

} // namespace
