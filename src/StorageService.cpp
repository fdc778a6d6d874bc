#include "StorageService.h"

#include <algorithm>

#include "Poco/Exception.h"

#include "framework/MicroServiceFuncs.h"

namespace Tarvelo {

namespace {

// The pool always keeps this many sessions once opened (fewer when the maximum is lower).
constexpr int MinimumSessions = 8;

// libpq takes a value bare unless it is empty or holds blanks, quotes or backslashes;
// then it must be single-quoted with \' and \\ escaped.
std::string LibpqValue(const std::string &Value) {
    if (Value.find_first_of(" \t\n\r\f\v'\\") == std::string::npos)
        return Value;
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
    auto Type = MicroServiceConfigGetString("storage.type", "");
    if (Type == "sqlite")
        Setup_SQLite();
    else if (Type == "postgresql")
        Setup_PostgreSQL();
    else if (Type == "mysql")
        Setup_MySQL();
    return 0;
}

void StorageClass::Stop() {
    if (Pool_)
        Pool_->shutdown();
}

StorageClass::PoolLimits StorageClass::ReadPoolLimits(const std::string &KeyPrefix) {
    PoolLimits L;
    L.MaxSessions = static_cast<int>(MicroServiceConfigGetInt(KeyPrefix + ".maxsessions", 64));
    L.IdleTime = static_cast<int>(MicroServiceConfigGetInt(KeyPrefix + ".idletime", 60));
    return L;
}

void StorageClass::MakePool(const std::string &Connector, const std::string &ConnectionString,
                            const PoolLimits &Limits) {
    // A pool whose minimum exceeds its maximum cannot be built: a small maximum wins.
    auto MinSessions = std::min(MinimumSessions, Limits.MaxSessions);
    if (Pool_)
        Pool_->shutdown();
    Pool_ = std::make_unique<Poco::Data::SessionPool>(Connector, ConnectionString, MinSessions,
                                                      Limits.MaxSessions, Limits.IdleTime);
}

int StorageClass::Setup_SQLite() {
    Logger().notice("SQLite StorageClass enabled.");
    dbType_ = StorageType::sqlite;
    auto DBName = MicroServiceDataDirectory() + "/" +
                  MicroServiceConfigGetString("storage.type.sqlite.db", "");
    auto Limits = ReadPoolLimits("storage.type.sqlite");
    Poco::Data::SQLite::Connector::registerConnector();
    MakePool(SQLiteConn_.name(), DBName, Limits);
    return 0;
}

std::string StorageClass::PostgreSQLConnectionString(const std::string &Host,
                                                     const std::string &User,
                                                     const std::string &Password,
                                                     const std::string &Database,
                                                     const std::string &Port,
                                                     const std::string &ConnectTimeout) {
    std::string Result;
    auto Add = [&Result](const char *Name, const std::string &Value) {
        // An empty value would swallow the next setting (or fail) in libpq: leave it out.
        if (Value.empty())
            return;
        if (!Result.empty())
            Result += ' ';
        Result += Name;
        Result += '=';
        Result += LibpqValue(Value);
    };
    Add("host", Host);
    Add("user", User);
    Add("password", Password);
    Add("dbname", Database);
    Add("port", Port);
    Add("connect_timeout", ConnectTimeout);
    return Result;
}

int StorageClass::Setup_PostgreSQL() {
    Logger().notice("PostgreSQL StorageClass enabled.");
    dbType_ = StorageType::postgresql;
    const std::string P{"storage.type.postgresql"};
    auto Limits = ReadPoolLimits(P);
    auto Host = MicroServiceConfigGetString(P + ".host", "");
    auto User = MicroServiceConfigGetString(P + ".username", "");
    auto Password = MicroServiceConfigGetString(P + ".password", "");
    auto Database = MicroServiceConfigGetString(P + ".database", "");
    auto Port = MicroServiceConfigGetString(P + ".port", "");
    auto Timeout = MicroServiceConfigGetString(P + ".connectiontimeout", "");
    Poco::Data::PostgreSQL::Connector::registerConnector();
    MakePool(PostgresConn_.name(),
             PostgreSQLConnectionString(Host, User, Password, Database, Port, Timeout), Limits);
    return 0;
}

std::string StorageClass::MySQLConnectionString(const std::string &Host, const std::string &User,
                                                const std::string &Password,
                                                const std::string &Database,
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
    auto Host = MicroServiceConfigGetString(P + ".host", "");
    auto User = MicroServiceConfigGetString(P + ".username", "");
    auto Password = MicroServiceConfigGetString(P + ".password", "");
    auto Database = MicroServiceConfigGetString(P + ".database", "");
    auto Port = MicroServiceConfigGetString(P + ".port", "");
    Poco::Data::MySQL::Connector::registerConnector();
    MakePool(MySQLConn_.name(), MySQLConnectionString(Host, User, Password, Database, Port), Limits);
    return 0;
}

int Storage::Start() {
    Poco::Mutex::ScopedLock Lock(Mutex_);
    StorageClass::Start();
    return 0;
}

void Storage::Stop() {
    Poco::Mutex::ScopedLock Lock(Mutex_);
    Logger().notice("Stopping.");
    StorageClass::Stop();
}

} // namespace Tarvelo
