#include "StorageService.h"

#include <algorithm>

#include <unistd.h>

#include <fmt/format.h>

#include "Poco/Exception.h"
#include "Poco/File.h"
#include "Poco/Path.h"

#include "framework/ConfigurationException.h"
#include "framework/ConfigurationValues.h"
#include "framework/MicroServiceFuncs.h"

namespace Tarvelo {

namespace {

// The pool always keeps this many sessions once opened (fewer when the maximum is lower).
constexpr int MinimumSessions = 8;
constexpr int64_t MaximumSessions = 1024;

// libpq takes a value bare unless it holds white space, quotes or backslashes;
// then it must be single-quoted with \' and \\ escaped.
std::string LibpqValue(const std::string &Value) {
    if (Value.find_first_of(" \t\n\r\f\v'\\") == std::string::npos)
        return Value;
    // The value a'b becomes 'a\'b' here, with the outer quotes included.
    std::string Quoted{"'"};
    for (char C : Value) {
        if (C == '\'' || C == '\\')
            Quoted += '\\';
        Quoted += C;
    }
    return Quoted + "'";
}

} // namespace

int StorageClass::Start() {
    Poco::Mutex::ScopedLock Lock(Mutex_);
    Logger().notice("Starting.");
    // An empty or missing type is a valid choice: no pool is made and nothing is logged as an
    // error.
    auto Type = MicroServiceConfigGetString("storage.type", "");
    if (Type == "sqlite")
        Setup_SQLite();
    else if (Type == "postgresql")
        Setup_PostgreSQL();
    else if (Type == "mysql")
        Setup_MySQL();
    else if (!Type.empty())
        Logger().error(fmt::format(
            "storage.type: unknown value \"{}\" (accepted: sqlite, postgresql, mysql): no database is used.",
            Type));
    return 0;
}

// Takes no lock itself; Storage::Stop holds Mutex_ around the call. The pool goes first, because
// libpq reads the password file whenever a new session connects.
void StorageClass::Stop() {
    if (Pool_)
        Pool_->shutdown();
    // In a normal stop the file is deleted whether or not this run wrote it. After a failed start
    // it is restored only if a snapshot was taken, and otherwise left alone.
    if (!KeepDataDirectoryAsFound_) {
        RemovePostgreSQLPassFile();
    } else if (PassFileBefore_) {
        if (auto Error = PassFileBefore_->Restore(); !Error.empty())
            Logger().warning(fmt::format("Cannot put back {}/{}: {}", MicroServiceDataDirectory(),
                                         PostgreSQLPassFileName, Error));
    }
    // Dropping the snapshot lets the next start take a fresh one.
    PassFileBefore_.reset();
}

// Stop has no parameter, so the member flag tells it which kind of clean-up to do. It is cleared
// afterwards so that a later ordinary stop deletes the password file again.
void StorageClass::StopAfterFailedStart() {
    KeepDataDirectoryAsFound_ = true;
    Stop();
    KeepDataDirectoryAsFound_ = false;
}

// The result of unlink is ignored, so a file that does not exist is no error.
void StorageClass::RemovePostgreSQLPassFile() {
    ::unlink((MicroServiceDataDirectory() + "/" + PostgreSQLPassFileName).c_str());
}

StorageClass::PoolLimits StorageClass::ReadPoolLimits(const std::string &KeyPrefix) {
    PoolLimits L;
    L.MaxSessions = static_cast<int>(ConfigGetInRange(KeyPrefix + ".maxsessions", 64, 1, MaximumSessions));
    L.IdleTime =
        static_cast<int>(ConfigGetInRange(KeyPrefix + ".idletime", 60, 1, ConfigurationValues::MaxTimeSeconds));
    return L;
}

StorageClass::ServerSettings StorageClass::ReadServerSettings(const std::string &KeyPrefix, bool PortList) {
    ServerSettings S;
    S.Host = MicroServiceConfigGetString(KeyPrefix + ".host", "");
    S.User = MicroServiceConfigGetString(KeyPrefix + ".username", "");
    S.Password = MicroServiceConfigGetString(KeyPrefix + ".password", "");
    S.Database = MicroServiceConfigGetString(KeyPrefix + ".database", "");
    S.Port = MicroServiceConfigGetString(KeyPrefix + ".port", "");
    // Empty leaves the port to the client library; anything else must be a port number, or
    // for a list a port number between each two commas.
    if (S.Port.empty())
        return S;
    const auto Key = KeyPrefix + ".port";
    const auto Ports = PortList ? Utils::SplitKeepingEmpty(S.Port, ',') : std::vector<std::string>{S.Port};
    for (const auto &Port : Ports)
        ConfigurationValues::DecimalInRange(Key, Port, 1, 65535);
    // The client library pairs a list of ports with the hosts in order; one port serves them all.
    const auto Hosts = S.Host.empty() ? size_t{1} : Utils::SplitKeepingEmpty(S.Host, ',').size();
    if (Ports.size() > 1 && Ports.size() != Hosts)
        throw ConfigurationException(fmt::format(
            "{}: \"{}\" gives {} ports for {} host{} in {}.host (give one port, or one for each host)", Key,
            S.Port, Ports.size(), Hosts, Hosts == 1 ? "" : "s", KeyPrefix));
    return S;
}

// With a maximum of 64 the pool keeps 8 sessions, with a maximum of 4 it keeps 4. SessionPool
// connects on demand, so a wrong host or password shows up at the first session, not here.
void StorageClass::MakePool(const std::string &Connector, const std::string &ConnectionString,
                            const PoolLimits &Limits) {
    // A pool whose minimum exceeds its maximum cannot be built: a small maximum wins.
    auto MinSessions = std::min(MinimumSessions, Limits.MaxSessions);
    // A repeated start replaces the pool; the old one is shut down before its successor is built.
    if (Pool_)
        Pool_->shutdown();
    Pool_ = std::make_unique<Poco::Data::SessionPool>(Connector, ConnectionString, MinSessions,
                                                      Limits.MaxSessions, Limits.IdleTime);
}

int StorageClass::Setup_SQLite() {
    Logger().notice("SQLite StorageClass enabled.");
    dbType_ = StorageType::sqlite;
    const auto &DataDir = MicroServiceDataDirectory();
    auto DBFile = MicroServiceConfigGetString("storage.type.sqlite.db", "");
    auto DBName = DataDir + "/" + DBFile;
    auto Limits = ReadPoolLimits("storage.type.sqlite");
    // SQLite cannot create missing directories of the file, and the pool then blocks
    // in get() instead of failing. Only directories below the data directory are made.
    if (!DBFile.empty() && Poco::File(DataDir).exists())
        Poco::File(Poco::Path(DBName).parent()).createDirectories();
    // The pool finds its connector by name when it creates a session, so registration has to come
    // before the first use.
    Poco::Data::SQLite::Connector::registerConnector();
    MakePool(SQLiteConn_.name(), DBName, Limits);
    return 0;
}

// Builds the blank-separated name=value list that libpq reads. Host db, user u and port 5432 with
// the rest empty give "host=db user=u port=5432". The exception names the configuration key but
// not the value, which keeps a password out of the message.
std::string StorageClass::PostgreSQLConnectionString(const std::string &Host, const std::string &User,
                                                     const std::string &Password, const std::string &Database,
                                                     const std::string &Port, const std::string &ConnectTimeout,
                                                     const std::string &PassFile) {
    std::string Result;
    auto Add = [&Result](const std::string &Setting, const char *Name, const std::string &Value) {
        // An empty value would swallow the next setting (or fail) in libpq: leave it out.
        if (Value.empty())
            return;
        // The connector splits the string on blanks before libpq sees it, quotes or not.
        if (Value.find(' ') != std::string::npos)
            throw Poco::InvalidArgumentException(Setting + " must not contain a blank");
        if (!Result.empty())
            Result += ' ';
        Result += Name;
        Result += '=';
        Result += LibpqValue(Value);
    };
    Add("storage.type.postgresql.host", "host", Host);
    Add("storage.type.postgresql.username", "user", User);
    // With a password file in use the password is left out: it holds a blank, so Add would raise.
    if (PassFile.empty())
        Add("storage.type.postgresql.password", "password", Password);
    Add("storage.type.postgresql.database", "dbname", Database);
    Add("storage.type.postgresql.port", "port", Port);
    Add("storage.type.postgresql.connectiontimeout", "connect_timeout", ConnectTimeout);
    Add("the data directory (which holds the PostgreSQL password file)", "passfile", PassFile);
    return Result;
}

std::string StorageClass::WritePostgreSQLPassFile(const std::string &Password) {
    // The four stars match any host, port, database and user. In the password field a colon or
    // backslash needs a backslash before it, so "a b:c" gives the line *:*:*:*:a b\:c.
    std::string Line{"*:*:*:*:"};
    for (char C : Password) {
        if (C == ':' || C == '\\')
            Line += '\\';
        Line += C;
    }
    Line += '\n';
    auto Path = MicroServiceDataDirectory() + "/" + PostgreSQLPassFileName;
    // The snapshot must come before the write, and only once: a second start without a stop would
    // otherwise record this service's own file as the one to put back.
    if (!PassFileBefore_)
        PassFileBefore_.emplace(Path);
    // libpq ignores a password file that others may read.
    if (auto Error = Utils::WriteFileText(Path, Line, false, 0600, true); !Error.empty())
        throw Poco::FileException("cannot write the PostgreSQL password file", Path + ": " + Error);
    return Path;
}

int StorageClass::Setup_PostgreSQL() {
    Logger().notice("PostgreSQL StorageClass enabled.");
    dbType_ = StorageType::postgresql;
    const std::string P{"storage.type.postgresql"};
    auto Limits = ReadPoolLimits(P);
    auto Server = ReadServerSettings(P, true);
    auto Timeout = MicroServiceConfigGetString(P + ".connectiontimeout", "");
    if (!Timeout.empty())
        ConfigurationValues::DecimalInRange(P + ".connectiontimeout", Timeout, 0,
                                            ConfigurationValues::MaxTimeSeconds);
    // A blank cannot travel in the connection string: such a password goes through
    // a private password file instead.
    std::string PassFile;
    if (Server.Password.find(' ') != std::string::npos)
        PassFile = WritePostgreSQLPassFile(Server.Password);
    Poco::Data::PostgreSQL::Connector::registerConnector();
    MakePool(PostgresConn_.name(),
             PostgreSQLConnectionString(Server.Host, Server.User, Server.Password, Server.Database,
                                        Server.Port, Timeout, PassFile),
             Limits);
    return 0;
}

// A semicolon inside a value would end it early and turn the rest into another setting, so each
// configured value is checked before it is joined.
std::string StorageClass::MySQLConnectionString(const std::string &Host, const std::string &User,
                                                const std::string &Password, const std::string &Database,
                                                const std::string &Port) {
    // The connector splits the string on ";" and knows no quoting.
    auto Checked = [](const char *Key, const std::string &Value) -> const std::string & {
        if (Value.find(';') != std::string::npos)
            throw Poco::InvalidArgumentException(std::string("storage.type.mysql.") + Key +
                                                 " must not contain ';'");
        return Value;
    };
    return "host=" + Checked("host", Host) + ";user=" + Checked("username", User) +
           ";password=" + Checked("password", Password) + ";db=" + Checked("database", Database) +
           ";port=" + Checked("port", Port) + ";compress=true;auto-reconnect=true";
}

int StorageClass::Setup_MySQL() {
    Logger().notice("MySQL StorageClass enabled.");
    dbType_ = StorageType::mysql;
    const std::string P{"storage.type.mysql"};
    auto Limits = ReadPoolLimits(P);
    auto Server = ReadServerSettings(P);
    Poco::Data::MySQL::Connector::registerConnector();
    MakePool(MySQLConn_.name(),
             MySQLConnectionString(Server.Host, Server.User, Server.Password, Server.Database, Server.Port),
             Limits);
    return 0;
}

// Poco::Mutex is recursive, so StorageClass::Start can lock Mutex_ again on the same thread.
int Storage::Start() {
    Poco::Mutex::ScopedLock Lock(Mutex_);
    StorageClass::Start();
    return 0;
}

// Holding the lock for the whole stop keeps it from overlapping a start on another thread.
void Storage::Stop() {
    Poco::Mutex::ScopedLock Lock(Mutex_);
    Logger().notice("Stopping.");
    StorageClass::Stop();
}

} // namespace Tarvelo
