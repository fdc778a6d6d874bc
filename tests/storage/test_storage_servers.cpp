// Session pools on real PostgreSQL and MariaDB servers (started once per test run by
// pg_server.sh and mariadb_server.sh), in process and under the real daemon.

#include <vector>

#include <gtest/gtest.h>

#include "Poco/Data/DataException.h"
#include "Poco/Data/Session.h"

#include "StorageTestSupport.h"
#include "TestSupport.h"

using namespace zutest;
using namespace Poco::Data::Keywords;

namespace {

struct ServerKind {
    std::string Type;          // "storage.type"
    std::string StateFile;     // written by the fixture's start script
    std::string InsertSQL;     // the kind's placeholder style
    std::string WrongPassword; // what the server says to a wrong password
    std::string Unreachable;   // ... and the client library when nothing listens
    std::string Enabled;       // start-up log line
};

const ServerKind PostgreSQL{"postgresql",
                            ZU_PG_STATE_FILE,
                            "INSERT INTO greetings VALUES ($1)",
                            "password authentication failed",
                            "Connection refused",
                            "PostgreSQL StorageClass enabled."};
const ServerKind MariaDB{"mysql",         ZU_MARIADB_STATE_FILE, "INSERT INTO greetings VALUES (?)",
                         "Access denied", "Can't connect",       "MySQL StorageClass enabled."};

std::string PrintKind(const ::testing::TestParamInfo<ServerKind> &I) { return I.param.Type; }
void PrintTo(const ServerKind &K, std::ostream *Out) { *Out << K.Type; }

class ServerPool : public ::testing::TestWithParam<ServerKind> {
  protected:
    // The storage keys reaching the fixture's server, with some replaced.
    Properties Keys(const Properties &Overrides = {}) const {
        auto State = ReadServerState(GetParam().StateFile);
        const std::string P = "storage.type." + GetParam().Type;
        Properties K{{"storage.type", GetParam().Type},    {P + ".host", State["host"]},
                     {P + ".port", State["port"]},         {P + ".username", State["user"]},
                     {P + ".password", State["password"]}, {P + ".database", State["database"]}};
        if (GetParam().Type == "postgresql")
            K[P + ".connectiontimeout"] = "10";
        for (const auto &[Key, Value] : Overrides)
            K[P + "." + Key] = Value;
        return K;
    }
    std::string Password() const { return ReadServerState(GetParam().StateFile)["password"]; }
};

TEST_P(ServerPool, SessionRunsStatements) {
    ScopedKeys K(Keys());
    auto &S = RestartedStorage();
    ASSERT_TRUE(HasActivePool());
    auto Session = S.Pool()->get();
    Session << "CREATE TEMPORARY TABLE greetings (text VARCHAR(20))", now;
    std::string Text{"hello"};
    Session << GetParam().InsertSQL, use(Text), now;
    std::string Back;
    Session << "SELECT text FROM greetings", into(Back), now;
    EXPECT_EQ(Back, "hello");
}

TEST_P(ServerPool, SizeAndIdleTimeFollowTheKeys) {
    ScopedKeys K(Keys({{"maxsessions", "10"}, {"idletime", "1"}}));
    auto &Pool = *RestartedStorage().Pool();
    EXPECT_EQ(Pool.capacity(), 10);
    {
        std::vector<Poco::Data::Session> Taken;
        for (int i = 0; i < 10; ++i)
            Taken.push_back(Pool.get());
        EXPECT_THROW(Pool.get(), Poco::Data::SessionPoolExhaustedException);
    }
    EXPECT_EQ(Pool.allocated(), 10);
    EXPECT_EQ(WaitForAllocatedAtMost(Pool, 8), 8);
}

// Start succeeds; taking a session fails with the server's or the library's reason,
// and the pool keeps working once the setting is right again.
TEST_P(ServerPool, BadSettingsShowWhenASessionIsTaken) {
    struct Case {
        const char *What;
        Properties Overrides;
        std::string Expected;
    };
    const std::vector<Case> Cases{
        {"wrong password", {{"password", "not the password"}}, GetParam().WrongPassword},
        {"nothing listening", {{"port", std::to_string(FreePort())}}, GetParam().Unreachable},
    };
    for (const auto &C : Cases) {
        ScopedKeys K(Keys(C.Overrides));
        auto &S = RestartedStorage();
        ASSERT_TRUE(HasActivePool()) << C.What;
        try {
            (void)S.Pool()->get();
            ADD_FAILURE() << C.What << ": session taken";
        } catch (const Poco::Data::ConnectionFailedException &E) {
            EXPECT_NE(E.displayText().find(C.Expected), std::string::npos) << C.What << ": " << E.displayText();
            EXPECT_EQ(E.displayText().find(Password()), std::string::npos) << C.What;
            EXPECT_EQ(E.displayText().find("not the password"), std::string::npos) << C.What;
        }
    }
    ScopedKeys Good(Keys());
    EXPECT_TRUE(RestartedStorage().Pool()->get().isConnected());
}

// Under the real daemon a wrong password changes nothing at start: the pool only
// connects when a session is taken.
TEST_P(ServerPool, DaemonRunsAndStopsWithAWrongPassword) {
    TempDir Dir{"zu_storage_daemon"};
    auto Props = BaseProperties(Dir.Path());
    for (const auto &[K, V] : Keys({{"password", "not the password"}}))
        Props[K] = V;
    WriteProperties(Dir / "zu_greeter.properties", Props);
    DaemonProcess D;
    D.Start({}, ConfigAndRootEnv(Dir.Path()), Dir.Path());
    ASSERT_TRUE(D.WaitForOutput("System ID set to")) << D.Output();
    EXPECT_TRUE(D.Running());
    EXPECT_EQ(D.Terminate(), 0);
    auto Out = D.Output();
    EXPECT_EQ(LinesContaining(Out, GetParam().Enabled).size(), 1u) << Out;
    EXPECT_EQ(LinesContaining(Out, "STORAGE-SVR").size(), 3u) << Out; // Starting, enabled, Stopping
    EXPECT_EQ(Out.find("not the password"), std::string::npos);
}

// The fixture's superuser password holds a blank, a quote and a backslash; the second
// login's a quote and a backslash only.
TEST(PostgreSQLLogin, PasswordsWithBlanksQuotesAndBackslashesWork) {
    auto State = ReadServerState(ZU_PG_STATE_FILE);
    const std::vector<std::pair<std::string, std::string>> Logins{
        {State["user"], State["password"]}, {State["quoted_user"], State["quoted_password"]}};
    for (const auto &[User, Password] : Logins) {
        ScopedKeys K({{"storage.type", "postgresql"},
                      {"storage.type.postgresql.host", State["host"]},
                      {"storage.type.postgresql.port", State["port"]},
                      {"storage.type.postgresql.username", User},
                      {"storage.type.postgresql.password", Password},
                      {"storage.type.postgresql.database", State["database"]}});
        auto &S = RestartedStorage();
        auto Session = S.Pool()->get();
        std::string Me;
        Session << "SELECT current_user", into(Me), now;
        EXPECT_EQ(Me, User);
    }
    // The password file lives only while the pool does.
    Tarvelo::StorageService()->Stop();
    EXPECT_FALSE(FileExists(AppDataDirectory() + "/" + Tarvelo::StorageClass::PostgreSQLPassFileName));
}

// A host list with a port for each host reaches the client library whole: with nothing
// listening at the first pair, the session comes from the second.
TEST(PostgreSQLLogin, PortListPairsWithTheHostList) {
    auto State = ReadServerState(ZU_PG_STATE_FILE);
    ScopedKeys K({{"storage.type", "postgresql"},
                  {"storage.type.postgresql.host", State["host"] + "," + State["host"]},
                  {"storage.type.postgresql.port", std::to_string(FreePort()) + "," + State["port"]},
                  {"storage.type.postgresql.username", State["user"]},
                  {"storage.type.postgresql.password", State["password"]},
                  {"storage.type.postgresql.database", State["database"]},
                  {"storage.type.postgresql.connectiontimeout", "10"}});
    auto Session = RestartedStorage().Pool()->get();
    int Port = 0;
    Session << "SELECT inet_server_port()", into(Port), now;
    EXPECT_EQ(std::to_string(Port), State["port"]);
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerPool, ::testing::Values(PostgreSQL, MariaDB), PrintKind);

} // namespace
