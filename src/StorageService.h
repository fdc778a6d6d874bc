#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Poco/Data/MySQL/Connector.h"
#include "Poco/Data/PostgreSQL/Connector.h"
#include "Poco/Data/SQLite/Connector.h"
#include "Poco/Data/SessionPool.h"

#include "framework/SubSystemServer.h"
#include "framework/utils.h"

namespace Tarvelo {

enum class StorageType { sqlite = 0, postgresql = 1, mysql = 2 };

// A pool of database sessions on SQLite (a file in the data directory), PostgreSQL
// or MySQL, chosen by "storage.type". Sessions are opened on demand by the pool, so a
// wrong server setting shows when a session is taken, not at start.
// Services that keep data derive their storage classes from this one.
class StorageClass : public SubSystemServer {
  public:
    StorageClass() noexcept : SubSystemServer("StorageClass", "STORAGE-SVR", "storage") {}

    int Start() override;
    void Stop() override;
    // As Stop, but a PostgreSQL password file is put back as Start found it (another
    // instance on the same data directory may be using it) instead of removed.
    void StopAfterFailedStart() override;

    // The pool made by the last Start (shut down after Stop), or none.
    [[nodiscard]] Poco::Data::SessionPool *Pool() const { return Pool_.get(); }
    [[nodiscard]] StorageType Type() const { return dbType_; }

    int Setup_SQLite();
    int Setup_PostgreSQL();
    int Setup_MySQL();

    // Connection strings for the server kinds, built from the configured values.
    // PostgreSQL: empty values are left out, others quoted as libpq requires. The
    // connector splits the string on blanks, so a value holding one is refused
    // (Poco::InvalidArgumentException naming the key); with PassFile set the password
    // is left out and read by libpq from that file.
    static std::string PostgreSQLConnectionString(const std::string &Host, const std::string &User,
                                                  const std::string &Password, const std::string &Database,
                                                  const std::string &Port, const std::string &ConnectTimeout,
                                                  const std::string &PassFile = "");
    // Name, in the data directory, of the owner-only file that carries a PostgreSQL
    // password with a blank; it exists from Start to Stop, and a start-up that fails
    // leaves it as it was before.
    static inline const std::string PostgreSQLPassFileName{"postgresql.pass"};
    // MySQL: the format has no quoting, so a value holding ";" is refused
    // (Poco::InvalidArgumentException naming the key).
    static std::string MySQLConnectionString(const std::string &Host, const std::string &User,
                                             const std::string &Password, const std::string &Database,
                                             const std::string &Port);

  protected:
    std::unique_ptr<Poco::Data::SessionPool> Pool_;
    Poco::Data::SQLite::Connector SQLiteConn_;
    Poco::Data::PostgreSQL::Connector PostgresConn_;
    Poco::Data::MySQL::Connector MySQLConn_;
    StorageType dbType_ = StorageType::sqlite;

  private:
    struct PoolLimits {
        int MaxSessions = 64;
        int IdleTime = 60; // seconds
    };
    static PoolLimits ReadPoolLimits(const std::string &KeyPrefix);
    struct ServerSettings {
        std::string Host, User, Password, Database, Port;
    };
    // PortList: the port may be a comma list, one port for each host of a host list.
    static ServerSettings ReadServerSettings(const std::string &KeyPrefix, bool PortList = false);
    void MakePool(const std::string &Connector, const std::string &ConnectionString, const PoolLimits &Limits);
    std::string WritePostgreSQLPassFile(const std::string &Password);
    static void RemovePostgreSQLPassFile();

    std::optional<Utils::FileSnapshot> PassFileBefore_; // set when Start wrote the password file
    bool KeepDataDirectoryAsFound_ = false;             // Stop is undoing a failed start
};

// The program's storage subsystem.
class Storage : public StorageClass {
  public:
    static Storage *instance() {
        static auto *instance_ = new Storage;
        return instance_;
    }

    int Start() override;
    void Stop() override;

  private:
    Storage() noexcept = default;
};

inline Storage *StorageService() { return Storage::instance(); }

} // namespace Tarvelo
