// Rate limiter windows and keys, and the API-logging switches.
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/RESTAPI_GenericServerAccounting.h"
#include "framework/RESTAPI_RateLimiter.h"

using Tarvelo::RESTAPI_GenericServerAccounting;

namespace {

struct Call {
    int64_t At;   // milliseconds after the first call
    bool Limited; // expected answer
};

// One client, Period 1000 ms, at most 3 calls per window.
TEST(RateLimiter, WindowCountsCallsAndReopensAfterThePeriod) {
    // The rows run in order against one count. A window covers 0 to 999 ms after its first call,
    // and refused calls do not move its start: the call at 1000 opens a new one, so 1999 is still
    // inside it and is the fourth.
    const std::vector<Call> Calls{
        {0, false},    // first call opens the window
        {10, false},   // 2
        {999, false},  // 3: still inside
        {999, true},   // 4 > 3
        {999, true},   // refused calls count too
        {1000, false}, // 1000 ms after the start: a new window, counted as 1
        {1500, false}, // 2
        {1600, false}, // 3
        {1999, true},  // 4
        {3500, false}, // long after: new window
    };
    auto *RL = Tarvelo::RESTAPI_RateLimiter();
    // The caller passes the time in, so the test needs no sleeping and gives the same result on a
    // slow machine.
    const int64_t T0 = 1'700'000'000'000;
    // The limiter is shared by the tests, so each uses a path of its own to start from an empty
    // count.
    auto Key = RL->Key("/api/v1/window", "10.1.2.3");
    for (size_t I = 0; I < Calls.size(); ++I)
        EXPECT_EQ(RL->IsRateLimited(Key, "10.1.2.3:5000", T0 + Calls[I].At, 1000, 3), Calls[I].Limited)
            << "call " << I << " at +" << Calls[I].At << " ms";
}

TEST(RateLimiter, KeysSeparatePathsAndHostsButNotPorts) {
    auto *RL = Tarvelo::RESTAPI_RateLimiter();
    EXPECT_EQ(RL->Key("/a", "10.0.0.1"), RL->Key("/a", "10.0.0.1"));
    EXPECT_NE(RL->Key("/a", "10.0.0.1"), RL->Key("/b", "10.0.0.1"));
    EXPECT_NE(RL->Key("/a", "10.0.0.1"), RL->Key("/a", "10.0.0.2"));

    const int64_t T0 = 1'700'000'100'000;
    // The count follows the key, which is built from path and host only. With a limit of 1, the
    // second call on A is refused although its port differs, while B still has its first call
    // free.
    auto A = RL->Key("/api/v1/keys-a", "10.9.9.9"), B = RL->Key("/api/v1/keys-b", "10.9.9.9");
    EXPECT_FALSE(RL->IsRateLimited(A, "10.9.9.9:1", T0, 1000, 1));
    EXPECT_TRUE(RL->IsRateLimited(A, "10.9.9.9:2", T0 + 1, 1000, 1));  // same host, other port
    EXPECT_FALSE(RL->IsRateLimited(B, "10.9.9.9:1", T0 + 1, 1000, 1)); // other path: own count
}

TEST(RateLimiter, ConcurrentCallsAreEachCounted) {
    auto *RL = Tarvelo::RESTAPI_RateLimiter();
    const int64_t T0 = 1'700'000'200'000;
    auto Key = RL->Key("/api/v1/concurrent", "10.7.7.7");
    // This call opens the window before the threads start, so their calls at T0 + 1 fall inside
    // the same 60 seconds.
    ASSERT_FALSE(RL->IsRateLimited(Key, "c", T0, 60000, 1000));
    std::atomic<int> Refused{0};
    std::vector<std::thread> Threads;
    for (int T = 0; T < 8; ++T)
        Threads.emplace_back([&] {
            // All threads use the same key on purpose: an increment lost between two of them would
            // leave fewer than 1001 refusals.
            for (int I = 0; I < 250; ++I)
                if (RL->IsRateLimited(Key, "c", T0 + 1, 60000, 1000))
                    ++Refused;
        });
    for (auto &T : Threads)
        T.join();
    // 1 + 2000 calls against a limit of 1000: exactly 1001 are refused.
    EXPECT_EQ(Refused.load(), 1001);
}

TEST(ApiLogging, SwitchesFollowTheMethodLists) {
    struct Case {
        std::string Methods;
        std::vector<std::string> On;
    };
    // Names in the list match whatever their case, but entries are not trimmed. Entries without a
    // switch of their own, such as PATCH or an empty one, are skipped without an error.
    const std::vector<Case> Cases{
        {"PUT,POST,DELETE", {"PUT", "POST", "DELETE"}},
        {"get, post", {"GET"}}, // the blank after the comma is kept: " post" matches nothing
        {"Get", {"GET"}},
        {"", {}},
        {"PATCH,OPTIONS,,HEAD", {}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Methods);
        // A new object for each row is needed, because SetFlags does not turn off what an earlier
        // call turned on.
        RESTAPI_GenericServerAccounting A;
        A.SetFlags(true, C.Methods);
        for (const std::string M : {"GET", "PUT", "POST", "DELETE"}) {
            bool Expected = std::find(C.On.begin(), C.On.end(), M) != C.On.end();
            EXPECT_EQ(A.LogIt(M, true), Expected) << M;
            EXPECT_FALSE(A.LogIt(M, false)) << "private half untouched, " << M;
        }
        // Only the list ignores case. LogIt compares the method as given, so "get" is off even in
        // the rows that switch GET on.
        for (const std::string M : {"OPTIONS", "HEAD", "get"})
            EXPECT_FALSE(A.LogIt(M, true)) << M;
    }
}

TEST(ApiLogging, HalvesAreSeparateAndFlagsOnlyGoOn) {
    RESTAPI_GenericServerAccounting A;
    A.SetFlags(false, "GET");
    EXPECT_TRUE(A.LogIt("GET", false));
    EXPECT_FALSE(A.LogIt("GET", true));
    // The second call adds PUT and leaves GET on, so changing to a shorter list takes a new
    // object.
    A.SetFlags(false, "PUT");
    EXPECT_TRUE(A.LogIt("GET", false));
    EXPECT_TRUE(A.LogIt("PUT", false));
    // The bad-token switches are separate from the method lists: they start off, and SetFlags does
    // not touch them.
    EXPECT_FALSE(A.LogBadTokens(true));
    EXPECT_FALSE(A.LogBadTokens(false));
}

} // namespace

#include "framework/zu_constants.h"

namespace {

TEST(ErrorTable, EntriesKeepTheirCodesAndTexts) {
    namespace E = Tarvelo::RESTAPI::Errors;
    // Neither half of an entry is unique: two entries share code 1150, and codes 1088 and 1091
    // share one text. A lookup by code or by text alone would therefore be ambiguous.
    const std::vector<std::pair<const E::msg *, std::pair<uint64_t, std::string>>> Cases{
        {&E::Error404, {404, "Resource does not exist."}},
        {&E::SUCCESS, {0, "No error."}},
        {&E::ACCESS_DENIED, {7, "Access denied."}},
        {&E::INVALID_TOKEN, {8, "Invalid token."}},
        {&E::EXPIRED_TOKEN, {9, "Expired token."}},
        {&E::RATE_LIMIT_EXCEEDED, {10, "Rate limit exceeded."}},
        {&E::SECURITY_SERVICE_UNREACHABLE, {13, "Security service is unreachable, try again later."}},
        {&E::InternalError, {1002, "Internal error. Please try later."}},
        {&E::UnsupportedHTTPMethod, {1004, "Unsupported HTTP Method"}},
        {&E::MissingOrInvalidParameters, {1018, "Invalid or missing parameters."}},
        {&E::InvalidCommand, {1031, "Invalid command."}},
        {&E::TOTRepeatedCode, {1088, "Code is repeated. Must be new code."}},
        {&E::SignupAlreadySigned, {1091, "Code is repeated. Must be new code."}},
        {&E::ApiKeyNameDoesNotExist, {1150, "API Key name does not exist."}},
        {&E::ApiKeyDoesNotExist, {1150, "API Key does not exist."}},
        {&E::CouldNotModifyCert,
         {1129, "Certificate could not me modified. Please verify the information you supplied."}},
        {&E::NoDeviceStatisticsYet, {1154, "Device statistics not available yet."}},
    };
    for (const auto &[Entry, Expected] : Cases) {
        // Each check prints the other half of the expected pair, so a failure shows which entry it
        // was.
        EXPECT_EQ(Entry->err_num, Expected.first) << Expected.second;
        EXPECT_EQ(Entry->err_txt, Expected.second) << Expected.first;
    }
}

} // namespace
