#pragma once

#include "framework/SubSystemServer.h"

namespace Tarvelo {

// The database session pool (SQLite, PostgreSQL or MySQL).
class StorageClass : public SubSystemServer {
  public:
    static auto instance() {
        static auto instance_ = new StorageClass;
        return instance_;
    }

    int Start() override { return 0; }
    void Stop() override {}

  private:
    StorageClass() noexcept : SubSystemServer("StorageClass", "STORAGE-SVR", "storage") {}
};

inline auto StorageService() { return StorageClass::instance(); }

} // namespace Tarvelo
