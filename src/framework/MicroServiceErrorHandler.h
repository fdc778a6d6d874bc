#pragma once

#include "Poco/ErrorHandler.h"
#include "Poco/Util/Application.h"

namespace Tarvelo {

// Logs what escapes any thread of the process.
class MicroServiceErrorHandler : public Poco::ErrorHandler {
  public:
    explicit MicroServiceErrorHandler(Poco::Util::Application &App) : App_(App) {}

    // Installs the process-wide handler; it lives until the process ends.
    static void Install(Poco::Util::Application &App) {
        static MicroServiceErrorHandler Handler(App);
        Poco::ErrorHandler::set(&Handler);
    }

  private:
    Poco::Util::Application &App_;
};

} // namespace Tarvelo
