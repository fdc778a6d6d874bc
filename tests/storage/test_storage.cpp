// The session pool on SQLite, its keys and life cycle, and the connection strings
// of the two server kinds (in process, with the application's configuration).

#include <map>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "Poco/Data/SQLite/Connector.h"
#include "Poco/Data/Session.h"
#include "Poco/Data/SessionPool.h"
#include "Poco/Exception.h"

#include "StorageTestSupport.h"
#include "TestSupport.h"

using namespace zutest;
using namespace Poco::Data::Keywords;

namespace {

using Tarvelo::StorageClass;

// ---- connection strings -------------------------------------------------------------------

struct PgCase {
    const char *What;
    std::vector<std::string> Values; // host, user, password, dbname, port, connect_timeout
    std::string Expected;
};

// An empty value drops its key as well, so six empty values give an empty string. A tab, a quote
// or a backslash brings in single quotes, and the last two get a backslash in front: it's\x
// becomes 'it\'s\\x'. An equals sign alone changes nothing.
TEST(PostgreSQLConnectionString, WritesSetValuesInOrderQuotedWhereNeeded) {
    const std::vector<PgCase> Cases{
        {"all six plain",
         {"db.local", "zu", "secret", "zudb", "5432", "5"},
         "host=db.local user=zu password=secret dbname=zudb port=5432 connect_timeout=5"},
        {"empty values left out", {"db.local", "zu", "", "zudb", "", ""}, "host=db.local user=zu dbname=zudb"},
        {"nothing set", {"", "", "", "", "", ""}, ""},
        {"tab in a value",
         {"h", "u", "two\twords", "d", "1", "2"},
         "host=h user=u password='two\twords' dbname=d port=1 connect_timeout=2"},
        {"quote and backslash",
         {"h", "u", R"(it's\x)", "d", "", ""},
         R"(host=h user=u password='it\'s\\x' dbname=d)"},
        {"equals sign needs no quotes", {"h", "u", "a=b", "", "", ""}, "host=h user=u password=a=b"},
    };
    for (const auto &C : Cases) {
        const auto &V = C.Values;
        EXPECT_EQ(StorageClass::PostgreSQLConnectionString(V[0], V[1], V[2], V[3], V[4], V[5]), C.Expected)
            << C.What;
    }
}

// With a password file given, the password is neither written nor checked: "with blank" passes
// here, though the same value without the file is refused in the next test.
TEST(PostgreSQLConnectionString, APasswordFileReplacesThePassword) {
    EXPECT_EQ(StorageClass::PostgreSQLConnectionString("h", "u", "with blank", "d", "", "",
                                                       "/data/postgresql.pass"),
              "host=h user=u dbname=d passfile=/data/postgresql.pass");
}

// The connector cuts the string at every blank, quoted or not: such a value would
// break the string or add settings of its own.
TEST(PostgreSQLConnectionString, RefusesABlankNamingTheKey) {
    // The index is the position in the argument list, the text the last part of the configuration
    // key. The message has to use the name from the configuration, "username", and not the "user"
    // of the connection string.
    const std::vector<std::pair<int, std::string>> Fields{{0, "host"},     {1, "username"},
                                                          {2, "password"}, {3, "database"},
                                                          {4, "port"},     {5, "connectiontimeout"}};
    for (const auto &[Index, Key] : Fields) {
        std::vector<std::string> V{"h", "u", "p", "d", "1", "2"};
        // Only one field is bad in each round, so the exception can come from that field alone.
        // Unchecked, this value would add an sslmode setting to the string.
        V[Index] = "x sslmode=disable";
        try {
            (void)StorageClass::PostgreSQLConnectionString(V[0], V[1], V[2], V[3], V[4], V[5]);
            // Does not end the test, so the remaining fields are still tried.
            ADD_FAILURE() << Key << " with a blank accepted";
        } catch (const Poco::InvalidArgumentException &E) {
            EXPECT_NE(E.message().find("storage.type.postgresql." + Key + " must not contain a blank"),
                      std::string::npos)
                << E.message();
        }
    }
}

// Unlike the PostgreSQL string, empty values keep their key here: an unset user is written as
// "user=;". The two options at the end do not depend on any argument.
TEST(MySQLConnectionString, WritesAllFiveKeysThenTheFixedOptions) {
    EXPECT_EQ(StorageClass::MySQLConnectionString("db.local", "zu", "secret", "zudb", "3306"),
              "host=db.local;user=zu;password=secret;db=zudb;port=3306;compress=true;"
              "auto-reconnect=true");
    EXPECT_EQ(StorageClass::MySQLConnectionString("h", "", "", "", ""),
              "host=h;user=;password=;db=;port=;compress=true;auto-reconnect=true");
}

TEST(MySQLConnectionString, RefusesASemicolonNamingTheKeyButNotTheValue) {
    const std::vector<std::pair<int, std::string>> Fields{
        {0, "host"}, {1, "username"}, {2, "password"}, {3, "database"}, {4, "port"}};
    for (const auto &[Index, Key] : Fields) {
        std::vector<std::string> V{"h", "u", "p", "d", "1"};
        // The semicolon separates settings, so this value would end its own field and name another
        // database.
        V[Index] = "x;db=other";
        try {
            (void)StorageClass::MySQLConnectionString(V[0], V[1], V[2], V[3], V[4]);
            ADD_FAILURE() << Key << " with ';' accepted";
        } catch (const Poco::InvalidArgumentException &E) {
            EXPECT_NE(E.message().find("storage.type.mysql." + Key + " must not contain ';'"), std::string::npos)
                << E.message();
            // The value may be a password, so the message names the key only.
            EXPECT_EQ(E.message().find("db=other"), std::string::npos) << E.message();
        }
    }
}

// ---- the SQLite pool -----------------------------------------------------------------------

int CountRows(Poco::Data::Session &S, const std::string &Table) {
    // Starts at -1, which no count can be, so a result that was never stored is not taken for an
    // empty table. The table name is pasted into the statement, as SQL cannot bind it; pass
    // constants only.
    int N = -1;
    S << "SELECT COUNT(*) FROM " + Table, into(N), now;
    return N;
}

TEST(SQLitePool, SessionInTheDataDirectoryRunsStatements) {
    // The keys must be set before the restart below. They are removed when the test ends, but the
    // service keeps running with them until the next restart.
    ScopedKeys K({{"storage.type", "sqlite"}, {"storage.type.sqlite.db", "greeter.db"}});
    auto &S = RestartedStorage();
    ASSERT_TRUE(HasActivePool());
    EXPECT_EQ(S.Type(), Tarvelo::StorageType::sqlite);
    // No "maxsessions" is set here, so 64 is the default.
    EXPECT_EQ(S.Pool()->capacity(), 64);
    auto Session = S.Pool()->get();
    Session << "CREATE TABLE IF NOT EXISTS greetings (text VARCHAR(20))", now;
    // use() binds a reference, so the text has to be a named variable that lives until the
    // statement has run.
    std::string Text{"hello"};
    Session << "INSERT INTO greetings VALUES (?)", use(Text), now;
    // At least one, not exactly one: the table is created only if absent, and a repeated run in
    // the same program finds the earlier rows.
    EXPECT_GE(CountRows(Session, "greetings"), 1);
    EXPECT_TRUE(FileExists(AppDataDirectory() + "/greeter.db"));
}

// Neither "sub" nor "sub/dir" is made by the test; both must be there once a session has run a
// statement.
TEST(SQLitePool, MissingDirectoriesOfTheFileAreMade) {
    ScopedKeys K({{"storage.type", "sqlite"}, {"storage.type.sqlite.db", "sub/dir/greeter.db"}});
    auto &S = RestartedStorage();
    auto Session = S.Pool()->get();
    Session << "CREATE TABLE IF NOT EXISTS t (a INTEGER)", now;
    EXPECT_TRUE(FileExists(AppDataDirectory() + "/sub/dir/greeter.db"));
}

TEST(SQLitePool, SizeFollowsMaxSessions) {
    ScopedKeys K({{"storage.type", "sqlite"},
                  {"storage.type.sqlite.db", "size.db"},
                  {"storage.type.sqlite.maxsessions", "10"}});
    auto &Pool = *RestartedStorage().Pool();
    EXPECT_EQ(Pool.capacity(), 10);
    // Holds the sessions. A session that is dropped goes back to the pool, and the eleventh get()
    // would then succeed instead of throwing.
    std::vector<Poco::Data::Session> Taken;
    for (int i = 0; i < 10; ++i)
        Taken.push_back(Pool.get());
    EXPECT_THROW(Pool.get(), Poco::Data::SessionPoolExhaustedException);
}

// A maximum of 3 lies under the 8 sessions the pool otherwise keeps open. The smaller number must
// win, and the pool must still hand out a connected session.
TEST(SQLitePool, MaximumBelowEightStillMakesAPool) {
    ScopedKeys K({{"storage.type", "sqlite"},
                  {"storage.type.sqlite.db", "small.db"},
                  {"storage.type.sqlite.maxsessions", "3"}});
    auto &Pool = *RestartedStorage().Pool();
    EXPECT_EQ(Pool.capacity(), 3);
    EXPECT_TRUE(Pool.get().isConnected());
}

// Sessions beyond the minimum of 8 are closed once idle for longer than "idletime".
TEST(SQLitePool, IdleSessionsBeyondEightCloseAfterIdleTime) {
    ScopedKeys K({{"storage.type", "sqlite"},
                  {"storage.type.sqlite.db", "idle.db"},
                  {"storage.type.sqlite.idletime", "1"}});
    auto &Pool = *RestartedStorage().Pool();
    {
        // The inner block returns all 11 sessions at once when it ends. Returning does not close
        // them: they stay allocated, now idle, which the count of 11 right after it shows.
        std::vector<Poco::Data::Session> Taken;
        for (int i = 0; i < 11; ++i)
            Taken.push_back(Pool.get());
    }
    EXPECT_EQ(Pool.allocated(), 11);
    // The helper is content with 8 or fewer; the comparison also catches a pool that closes more
    // than the three surplus sessions.
    EXPECT_EQ(WaitForAllocatedAtMost(Pool, 8), 8);
}

TEST(SQLitePool, StopShutsThePoolAndASecondStartReplacesIt) {
    ScopedKeys K({{"storage.type", "sqlite"}, {"storage.type.sqlite.db", "restart.db"}});
    auto &S = RestartedStorage();
    // Points to the pool of the first start. It is used after Stop(), which only shuts the pool
    // down, but not after the next Start(), which puts another pool in its place.
    auto *First = S.Pool();
    (void)First->get();
    S.Stop();
    EXPECT_FALSE(First->isActive());
    EXPECT_THROW(First->get(), Poco::InvalidAccessException);

    // Added between Stop() and Start(). A capacity of 20 instead of the default 64 proves that the
    // second start read the configuration again.
    ScopedKeys More({{"storage.type.sqlite.maxsessions", "20"}, {"storage.type.sqlite.idletime", "5"}});
    S.Start();
    ASSERT_TRUE(HasActivePool());
    EXPECT_EQ(S.Pool()->capacity(), 20);
    EXPECT_TRUE(S.Pool()->get().isConnected());
}

// Each word is set for one round only. After the loop the key is gone, so the last restart covers
// the absent key, which is a different case from the empty word in the list.
TEST(StorageType, OnlyTheExactLowerCaseWordsMakeAPool) {
    for (const std::string Word : {"", "SQLite", "Postgresql", "MYSQL", "sqlite3", "oracle"}) {
        ScopedKeys K({{"storage.type", Word}});
        RestartedStorage();
        EXPECT_FALSE(HasActivePool()) << "'" << Word << "'";
    }
    RestartedStorage();
    EXPECT_FALSE(HasActivePool()) << "absent";
}

TEST(StorageType, NonNumericPoolSizeLeavesStart) {
    ScopedKeys K({{"storage.type", "sqlite"}, {"storage.type.sqlite.maxsessions", "many"}});
    // Stop and Start are called separately here, so that the exception is tied to Start() and not
    // to stopping the previous pool.
    auto &S = *Tarvelo::StorageService();
    S.Stop();
    EXPECT_THROW(S.Start(), Poco::SyntaxException);
    EXPECT_FALSE(HasActivePool());
}

// ---- under the real daemon -----------------------------------------------------------------

struct DaemonStorage : ::testing::Test {
    // These tests run the daemon as a process of its own, so ScopedKeys has no effect on it. Its
    // settings come from the properties file in this directory, written before each start.
    TempDir Dir{"zu_storage_daemon"};
    std::map<std::string, std::string> Env() const { return ConfigAndRootEnv(Dir.Path()); }
    void Write(const Properties &StorageKeys) {
        auto P = BaseProperties(Dir.Path());
        // Starts from the base set each time and takes the type out, so an empty argument really
        // means "no type" and no key is left over from the previous case.
        P.erase("storage.type");
        for (const auto &[K, V] : StorageKeys)
            P[K] = V;
        WriteProperties(Dir / "zu_greeter.properties", P);
    }
};

TEST_F(DaemonStorage, LogsItsStartAndStopLines) {
    struct Case {
        Properties Keys;
        std::vector<std::string> Lines;
    };
    const std::vector<Case> Cases{
        {{{"storage.type", "sqlite"}, {"storage.type.sqlite.db", "d.db"}},
         {"Starting.", "SQLite StorageClass enabled.", "Stopping."}},
        {{{"storage.type", "SQLite"}}, {"Starting.", "Stopping."}},
        {{}, {"Starting.", "Stopping."}},
    };
    for (const auto &C : Cases) {
        Write(C.Keys);
        DaemonProcess D;
        D.Start({}, Env(), Dir.Path());
        // Waits for a line of the running service before ending it; a signal sent too early could
        // cut off the lines being checked.
        ASSERT_TRUE(D.WaitForOutput("System ID set to")) << D.Output();
        EXPECT_EQ(D.Terminate(), 0);
        // Keeps only notices of the storage part. The error line that "SQLite" also causes is
        // therefore not counted here; the next test looks at it.
        auto Lines = LinesContaining(D.Output(), "STORAGE-SVR: [Notice][thr:0] ");
        ASSERT_EQ(Lines.size(), C.Lines.size()) << D.Output();
        // Compares the end of each line, because what stands before the message is not fixed.
        for (size_t i = 0; i < Lines.size(); ++i)
            EXPECT_EQ(Lines[i].substr(Lines[i].size() - C.Lines[i].size()), C.Lines[i]);
    }
}

// A type the service does not know is reported with the key, the value and the words it
// knows; the service runs without a database as before. No type at all is no error.
TEST_F(DaemonStorage, UnknownStorageTypeIsReportedAndTheServiceRuns) {
    for (const std::string Type : {"sqllite", "SQLite", ""}) {
        SCOPED_TRACE(Type);
        // The empty string stands for a file without the key, not for a key with an empty value.
        Write(Type.empty() ? Properties{} : Properties{{"storage.type", Type}});
        DaemonProcess D;
        D.Start({}, Env(), Dir.Path());
        ASSERT_TRUE(D.WaitForOutput("System ID set to")) << D.Output();
        EXPECT_EQ(D.Terminate(), 0);
        auto Lines = LinesContaining(D.Output(), "STORAGE-SVR: [Error]");
        if (Type.empty()) {
            EXPECT_TRUE(Lines.empty()) << D.Output();
            continue;
        }
        ASSERT_EQ(Lines.size(), 1u) << D.Output();
        EXPECT_NE(Lines[0].find("storage.type: unknown value \"" + Type +
                                "\" (accepted: sqlite, postgresql, mysql)"),
                  std::string::npos)
            << Lines[0];
    }
}

// The password file is written before later subsystems start; when one of them fails, the
// file is left as start-up found it: removed when there was none, else put back (another
// instance on the same data directory may be reading it).
TEST_F(DaemonStorage, FailedStartLeavesThePostgreSQLPasswordFileAsItFoundIt) {
    const std::string PassFile = Dir / "data/postgresql.pass";
    // Differs from anything this start would write, so a file that was overwritten and not put
    // back is noticed.
    const std::string Earlier = "*:*:*:*:the running one\n";
    for (bool FileBefore : {false, true}) {
        SCOPED_TRACE(FileBefore ? "a file was there" : "no file was there");
        auto P = BaseProperties(Dir.Path());
        P["storage.type"] = "postgresql";
        P["storage.type.postgresql.host"] = "127.0.0.1";
        // No database server is needed: the type is reported as enabled although nothing was
        // started on this port.
        P["storage.type.postgresql.port"] = std::to_string(FreePort());
        // A blank is allowed in this value because the password goes into the file and not into
        // the connection string. It also gives the output check below something to look for.
        P["storage.type.postgresql.password"] = "two words";
        // The internal server cannot bind the public server's port: start-up fails after storage.
        P["tarvelo.internal.restapi.host.0.port"] = P["tarvelo.restapi.host.0.port"];
        WriteProperties(Dir / "zu_greeter.properties", P);
        RunCommand("mkdir -p '" + Dir / "data" + "'");
        // Both rounds use the same directory, so a file from the first must not decide the second.
        std::remove(PassFile.c_str());
        if (FileBefore) {
            // The mode is set to 0600 because libpq ignores a password file that others may read;
            // the mode is compared again at the end.
            WriteFile(PassFile, Earlier);
            ::chmod(PassFile.c_str(), 0600);
        }
        auto R = RunDaemon({}, Env(), Dir.Path());
        auto Out = R.Stdout + R.Stderr;
        EXPECT_EQ(R.ExitCode, 70) << Out;
        // The two output checks belong together: storage had started, and the failure came later,
        // from the internal server. Without them an early failure that never touched the file
        // would pass as well.
        EXPECT_NE(Out.find("PostgreSQL StorageClass enabled."), std::string::npos) << Out;
        EXPECT_NE(Out.find("tarvelo.internal.restapi.host.0: "), std::string::npos) << Out;
        EXPECT_EQ(Out.find("two words"), std::string::npos) << Out;
        ASSERT_EQ(FileExists(PassFile), FileBefore);
        if (FileBefore) {
            EXPECT_EQ(ReadFile(PassFile), Earlier);
            struct stat S {};
            ASSERT_EQ(::stat(PassFile.c_str(), &S), 0);
            // The mask leaves only the permission bits, without the file type that st_mode also
            // carries.
            EXPECT_EQ(S.st_mode & 0777, 0600u);
        }
    }
}

// Values the connection strings cannot carry end the start-up with a line naming the key.
TEST_F(DaemonStorage, ValueTheConnectionStringCannotCarryEndsStartUp) {
    struct Case {
        Properties Keys;
        std::string Message, Value;
    };
    // The PostgreSQL case uses the user name, since a blank in the password is accepted there, as
    // the test above shows.
    const std::vector<Case> Cases{
        {{{"storage.type", "mysql"}, {"storage.type.mysql.password", "se;cret"}},
         "storage.type.mysql.password must not contain ';'",
         "se;cret"},
        {{{"storage.type", "postgresql"}, {"storage.type.postgresql.username", "two words"}},
         "storage.type.postgresql.username must not contain a blank",
         "two words"},
    };
    for (const auto &C : Cases) {
        Write(C.Keys);
        auto R = RunDaemon({}, Env(), Dir.Path());
        auto Out = R.Stdout + R.Stderr;
        EXPECT_EQ(R.ExitCode, 70) << Out;
        EXPECT_NE(Out.find(C.Message), std::string::npos) << Out;
        // The start-up error may name the key but must not show the value, in either output
        // stream.
        EXPECT_EQ(Out.find(C.Value), std::string::npos) << Out;
    }
}

// "storage.type.postgresql.port" takes one port, or a comma list with one port for each host
// of a host list (the client library pairs them in order); each port is 1 to 65535. Anything
// else ends start-up with a message that names the key.
TEST_F(DaemonStorage, PostgreSQLPortListMatchesTheHostList) {
    struct Case {
        std::string Hosts, Ports, Message; // empty message: the service runs
    };
    const std::vector<Case> Cases{
        {"127.0.0.1", "5432", ""},
        {"127.0.0.1,127.0.0.2", "5432", ""},
        {"127.0.0.1,127.0.0.2", "5432,5433", ""},
        {"a,b,c", "1,65535,2", ""},
        {"127.0.0.1,127.0.0.2", "5432,", "storage.type.postgresql.port: \"\" is not a decimal number"},
        {"127.0.0.1,127.0.0.2", "5432,0",
         "storage.type.postgresql.port: 0 is outside the accepted range 1 to 65535"},
        {"127.0.0.1,127.0.0.2", "5432,65536", "storage.type.postgresql.port: 65536 is outside"},
        {"127.0.0.1,127.0.0.2", "5432, 5433", "storage.type.postgresql.port: \" 5433\" is not a decimal number"},
        {"127.0.0.1,127.0.0.2", "5432;5433",
         "storage.type.postgresql.port: \"5432;5433\" is not a decimal number"},
        {"127.0.0.1,127.0.0.2,127.0.0.3", "5432,5433",
         "storage.type.postgresql.port: \"5432,5433\" gives 2 ports for 3 hosts in storage.type.postgresql.host"},
        {"", "5432,5433", "storage.type.postgresql.port: \"5432,5433\" gives 2 ports for 1 host in"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Hosts + " / " + C.Ports);
        Write({{"storage.type", "postgresql"},
               {"storage.type.postgresql.host", C.Hosts},
               {"storage.type.postgresql.port", C.Ports}});
        DaemonProcess D;
        D.Start({}, Env(), Dir.Path());
        if (C.Message.empty()) {
            ASSERT_TRUE(D.WaitForOutput("EventBusManager: [Information]")) << D.Output();
            EXPECT_EQ(D.Terminate(), 0);
            continue;
        }
        EXPECT_EQ(D.Wait(), 70) << D.Output();
        EXPECT_NE(D.Stderr().find(C.Message), std::string::npos) << D.Stderr();
    }
}

} // namespace
