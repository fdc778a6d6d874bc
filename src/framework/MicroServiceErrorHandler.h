#pragma once

#include <string>

#include "Poco/ErrorHandler.h"
#include "Poco/Logger.h"
#include "Poco/Util/Application.h"

namespace Tarvelo {

// Logs what escapes any thread run by the threading library, with the thread's name
// and id and the exact library exception type.
class MicroServiceErrorHandler : public Poco::ErrorHandler {
  public:
    // Uses the application's logger; it holds a reference to that logger, not to the
    // application, so it stays usable after the application object is gone.
    explicit MicroServiceErrorHandler(Poco::Util::Application &App);
    ~MicroServiceErrorHandler() override;

    // Installs the process-wide handler, made once and never destroyed, so that
    // threads still running after the main member has returned (or while static
    // objects are torn down) never reach a destroyed handler.
    static void Install(Poco::Util::Application &App);

    void exception(const Poco::Exception &E) override;
    void exception(const std::exception &E) override;
    void exception() override;

    // The line's type name: the first of the handled exception types that E is.
    [[nodiscard]] static const char *TypeName(const Poco::Exception &E);

  private:
    // The failing thread's name and the library's id of it, kept per call so that
    // two threads failing at once each log their own.
    struct ThreadInfo {
        std::string Name;
        int Id = 0;
    };
    [[nodiscard]] static ThreadInfo CurrentThread();

    Poco::Logger &Logger_;
};

} // namespace Tarvelo
