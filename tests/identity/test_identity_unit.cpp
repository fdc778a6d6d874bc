// Unit tests of the thread error handler, the registry file and the websocket log channel.

#include <map>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include "Poco/JSON/JSONException.h"
#include "Poco/JSON/Template.h"
#include "Poco/Net/NetException.h"
#include "Poco/Net/SSLException.h"
#include "Poco/Thread.h"
#include "Poco/Util/Application.h"

#include "LogCapture.h"
#include "TestSupport.h"
#include "framework/AppServiceRegistry.h"
#include "framework/MicroServiceErrorHandler.h"
#include "framework/WebSocketLogger.h"
#include "framework/utils.h"

using namespace zutest;

namespace {

const char *HandlerLoggerName = "ErrorHandlerTest";

// An application whose logger is the test's capturing logger. Building one points every
// existing logger at a console channel: attach the capture afterwards.
class TestApplication : public Poco::Util::Application {
  public:
    TestApplication() { setLogger(Poco::Logger::get(HandlerLoggerName)); }
};

struct ThreadErrorHandler : ::testing::Test {
    std::unique_ptr<TestApplication> App = std::make_unique<TestApplication>();
    // Made after App, so that the capture is the logger's channel.
    LogCapture Capture{HandlerLoggerName};

    // Runs Body on a library thread of that name; returns the thread's library id.
    template <typename F> static int RunOnThread(const std::string &Name, F Body) {
        struct Work : Poco::Runnable {
            F Body_;
            explicit Work(F B) : Body_(std::move(B)) {}
            void run() override { Body_(); }
        } W(std::move(Body));
        Poco::Thread T(Name);
        T.start(W);
        int Id = T.id();
        T.join();
        return Id;
    }
};

struct ThrowCase {
    std::string Expected;
    std::function<void()> Throw;
};

template <typename E> ThrowCase Throws(const std::string &Expected) {
    return {Expected, [] { throw E("boom", 42); }};
}

TEST_F(ThreadErrorHandler, EachLibraryExceptionGivesThePlainLineThenItsTypedLine) {
    Tarvelo::MicroServiceErrorHandler::Install(*App);
    const ThrowCase Cases[] = {
        Throws<Poco::Net::InvalidCertificateException>("Poco::Net::InvalidCertificateException"),
        Throws<Poco::Net::InvalidSocketException>("Poco::Net::InvalidSocketException"),
        Throws<Poco::Net::WebSocketException>("Poco::Net::WebSocketException"),
        Throws<Poco::Net::ConnectionResetException>("Poco::Net::ConnectionResetException"),
        Throws<Poco::Net::CertificateValidationException>("Poco::Net::CertificateValidationException"),
        Throws<Poco::Net::SSLConnectionUnexpectedlyClosedException>(
            "Poco::Net::SSLConnectionUnexpectedlyClosedException"),
        Throws<Poco::Net::SSLContextException>("Poco::Net::SSLContextException"),
        Throws<Poco::Net::SSLException>("Poco::Net::SSLException"),
        Throws<Poco::Net::InvalidAddressException>("Poco::Net::InvalidAddressException"),
        Throws<Poco::Net::NetException>("Poco::Net::NetException"),
        Throws<Poco::Net::HostNotFoundException>("Poco::Net::NetException"),
        Throws<Poco::Net::ConnectionRefusedException>("Poco::Net::NetException"),
        Throws<Poco::IOException>("Poco::IOException"),
        Throws<Poco::FileNotFoundException>("Poco::IOException"),
        Throws<Poco::TimeoutException>("Poco::TimeoutException"),
        Throws<Poco::NoThreadAvailableException>("Poco::NoThreadAvailableException"),
        Throws<Poco::OutOfMemoryException>("Poco::OutOfMemoryException"),
        Throws<Poco::BadCastException>("Poco::BadCastException"),
        Throws<Poco::DataException>("Poco::DataException"),
        Throws<Poco::SyntaxException>("Poco::DataException"),
        Throws<Poco::PoolOverflowException>("Poco::PoolOverflowException"),
        Throws<Poco::SystemException>("Poco::SystemException"),
        Throws<Poco::RuntimeException>("Poco::RuntimeException"),
        Throws<Poco::NotFoundException>("Poco::RuntimeException"),
        Throws<Poco::JSON::JSONTemplateException>("Poco::JSON::JSONTemplateException"),
        Throws<Poco::JSON::JSONException>("Poco::JSON::JSONException"),
        Throws<Poco::ApplicationException>("Poco::ApplicationException"),
        Throws<Poco::InvalidArgumentException>("Poco::Exception"),
        Throws<Poco::Exception>("Poco::Exception"),
    };
    for (const auto &C : Cases) {
        std::string Display, What;
        try {
            C.Throw();
        } catch (const Poco::Exception &E) {
            Display = E.displayText();
            What = E.what();
        }
        SCOPED_TRACE(Display);
        int Id = RunOnThread("x-rest:7", C.Throw);
        auto Lines = Capture.Take();
        ASSERT_EQ(Lines.size(), 2u);
        EXPECT_EQ(Lines[0].Text, Display);
        EXPECT_EQ(Lines[0].Priority, Poco::Message::PRIO_ERROR);
        EXPECT_EQ(Lines[1].Text, C.Expected + " thr_name=x-rest:7 thr_id=" + std::to_string(Id) +
                                     " code=42 text=" + Display + " msg=boom what=" + What);
        EXPECT_EQ(Lines[1].Priority, Poco::Message::PRIO_ERROR);
    }
}

TEST_F(ThreadErrorHandler, StandardAndOtherExceptionsGiveWarnings) {
    Tarvelo::MicroServiceErrorHandler::Install(*App);
    int Id = RunOnThread("worker", [] { throw std::runtime_error("bad thing"); });
    auto Lines = Capture.Take();
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0].Text, "std::exception in worker: bad thing thr_id=" + std::to_string(Id));
    EXPECT_EQ(Lines[0].Priority, Poco::Message::PRIO_WARNING);

    Id = RunOnThread("worker2", [] { throw 5; });
    Lines = Capture.Take();
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0].Text, "generic exception in worker2 thr_id=" + std::to_string(Id));
    EXPECT_EQ(Lines[0].Priority, Poco::Message::PRIO_WARNING);
}

TEST_F(ThreadErrorHandler, ThreadsTheLibraryDidNotCreateAreStartupCode) {
    Tarvelo::MicroServiceErrorHandler Handler(*App);
    Handler.exception(std::runtime_error("early"));
    Handler.exception();
    Handler.exception(Poco::IOException("disk"));
    auto Lines = Capture.Take();
    ASSERT_EQ(Lines.size(), 4u);
    EXPECT_EQ(Lines[0].Text, "std::exception in startup_code: early thr_id=0");
    EXPECT_EQ(Lines[1].Text, "generic exception in startup_code thr_id=0");
    EXPECT_EQ(Lines[3].Text.rfind("Poco::IOException thr_name=startup_code thr_id=0 code=0 ", 0), 0u)
        << Lines[3].Text;
}

TEST_F(ThreadErrorHandler, ThreadsFailingTogetherEachLogTheirOwnNameAndId) {
    Tarvelo::MicroServiceErrorHandler::Install(*App);
    struct Work : Poco::Runnable {
        void run() override { throw Poco::TimeoutException("late"); }
    } W;
    std::vector<std::unique_ptr<Poco::Thread>> Threads;
    std::map<std::string, int> Ids;
    for (int i = 0; i < 8; ++i) {
        Threads.push_back(std::make_unique<Poco::Thread>("t" + std::to_string(i)));
        Threads.back()->start(W);
        Ids[Threads.back()->getName()] = Threads.back()->id();
    }
    for (auto &T : Threads)
        T->join();
    std::set<std::string> Seen;
    for (const auto &M : Capture.Take()) {
        if (M.Text.rfind("Poco::TimeoutException ", 0) != 0)
            continue;
        auto Name = M.Text.substr(M.Text.find("thr_name=") + 9);
        Name = Name.substr(0, Name.find(' '));
        EXPECT_NE(M.Text.find("thr_id=" + std::to_string(Ids[Name]) + " "), std::string::npos) << M.Text;
        Seen.insert(Name);
    }
    EXPECT_EQ(Seen.size(), 8u);
}

// The installed handler must not depend on the application object that installed it.
TEST_F(ThreadErrorHandler, HandlerOutlivesTheApplicationObject) {
    Tarvelo::MicroServiceErrorHandler::Install(*App);
    App.reset();
    RunOnThread("late", [] { throw Poco::IOException("after main"); });
    auto Lines = Capture.Take();
    ASSERT_EQ(Lines.size(), 2u);
    EXPECT_EQ(Lines[1].Text.rfind("Poco::IOException thr_name=late ", 0), 0u) << Lines[1].Text;
}

TEST(RegistryFile, SetWritesCompactJsonThatTheNextRegistryReads) {
    TempDir Dir("zu_ident_reg");
    auto Path = Dir / "registry.json";
    {
        class Tarvelo::AppServiceRegistry R(Path);
        uint64_t V = 77;
        EXPECT_FALSE(R.Get("systemid", V));
        EXPECT_EQ(V, 77u) << "left unchanged";
        R.Set("systemid", 18446744073709551615ull);
        EXPECT_EQ(ReadFile(Path), "{\"systemid\":18446744073709551615}");
    }
    class Tarvelo::AppServiceRegistry Again(Path);
    uint64_t V = 0;
    EXPECT_TRUE(Again.Get("systemid", V));
    EXPECT_EQ(V, 18446744073709551615ull);
}

TEST(RegistryFile, FileThatCannotBeWrittenKeepsTheValueInMemory) {
    TempDir Dir("zu_ident_reg");
    class Tarvelo::AppServiceRegistry R(Dir / "missing/registry.json");
    EXPECT_NO_THROW(R.Set("systemid", 5));
    uint64_t V = 0;
    EXPECT_TRUE(R.Get("systemid", V));
    EXPECT_EQ(V, 5u);
    EXPECT_FALSE(FileExists(Dir / "missing"));
}

// Files no registry of this service could have written: too large to be one, or nested so
// deep that writing them back would recurse without bound. Refused, and left as they are.
TEST(RegistryFile, OversizedOrDeeplyNestedFileIsRefusedAndLeftAsItIs) {
    TempDir Dir("zu_ident_reg");
    auto Path = Dir / "registry.json";
    struct Case {
        std::string What, Content, Reason;
    } Cases[] = {
        {"large", "{\"systemid\":1,\"pad\":\"" + std::string(70000, 'x') + "\"}", "is larger than 65536 bytes"},
        {"deep", "{\"pad\":" + std::string(100, '[') + std::string(100, ']') + "}",
         "nests values more than 64 levels deep"},
        {"nested 64 deep is fine", "{\"pad\":" + std::string(63, '[') + std::string(63, ']') + "}", ""},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        WriteFile(Path, C.Content);
        if (C.Reason.empty()) {
            EXPECT_NO_THROW(class Tarvelo::AppServiceRegistry R(Path));
            continue;
        }
        try {
            class Tarvelo::AppServiceRegistry R(Path);
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error &E) {
            EXPECT_EQ(std::string(E.what()).rfind("The registry file " + Path + " " + C.Reason, 0), 0u)
                << E.what();
        }
        EXPECT_EQ(ReadFile(Path), C.Content);
    }
}

TEST(RegistryFile, DefaultMacIsZeroOrTheMacOfANonLoopbackInterface) {
    auto Mac = Tarvelo::Utils::GetDefaultMacAsInt64();
    if (Mac == 0)
        GTEST_SKIP() << "no running interface with a MAC address";
    std::set<uint64_t> Macs;
    auto R = RunCommand("cat /sys/class/net/*/address");
    std::istringstream In(R.Output);
    for (std::string Line; std::getline(In, Line);) {
        uint64_t Value = 0;
        for (const auto &Byte : Tarvelo::Utils::Split(Line, ':'))
            Value = Value * 256 + std::stoul(Byte, nullptr, 16);
        Macs.insert(Value);
    }
    EXPECT_EQ(Macs.count(Mac), 1u) << Mac;
}

TEST(WebSocketLogChannel, ContentCarriesTheRecordsFields) {
    Poco::Message Msg("STORAGE-SVR", "hello", Poco::Message::PRIO_NOTICE);
    Msg.setThread("x-rest:3");
    Msg.setTid(17);
    Msg.setTime(Poco::Timestamp::fromEpochTime(1700000000));
    auto C = Tarvelo::WebSocketLogger::MakeContent(Msg);
    Poco::JSON::Object Obj;
    C.to_json(Obj);
    std::ostringstream O;
    Obj.stringify(O);
    EXPECT_EQ(O.str(), "{\"level\":\"notice\",\"msg\":\"hello\",\"source\":\"STORAGE-SVR\","
                       "\"thread_id\":17,\"thread_name\":\"x-rest:3\",\"timestamp\":1700000000}");
}

TEST(WebSocketLogChannel, PriorityNames) {
    const std::vector<std::string> Names{"none",   "fatal",       "critical", "error", "warning",
                                         "notice", "information", "debug",    "trace", "none"};
    for (int P = 0; P <= 9; ++P)
        EXPECT_EQ(Tarvelo::WebSocketLogger::to_string(static_cast<Poco::Message::Priority>(P)), Names[P]);
}

TEST(WebSocketLogChannel, PropertiesAreIgnoredAndReported) {
    Poco::AutoPtr<Tarvelo::WebSocketLogger> L(new Tarvelo::WebSocketLogger);
    testing::internal::CaptureStdout();
    L->setProperty("pattern", "x");
    auto Value = L->getProperty("pattern");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WS setProperty\nWS getProperty\n");
    EXPECT_EQ(Value, "");
    EXPECT_NO_THROW(L->log(Poco::Message("src", "nobody listens", Poco::Message::PRIO_ERROR)));
}

} // namespace
