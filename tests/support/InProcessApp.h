#pragma once

// The real application object inside a test program: initialised once, on a
// generated properties file, without starting its subsystems' servers.

#include <string>
#include <vector>

#include "Poco/AutoPtr.h"
#include "Poco/Channel.h"

#include "TestSupport.h"

namespace Tarvelo {
class MicroService;
}

namespace zutest {

// Initialises the application on the first call with BaseProperties plus Extra
// (later calls return the same object and ignore Extra). DataRoot is the
// temporary directory that holds the properties file and the data directory.
Tarvelo::MicroService &InProcessApp(const Properties &Extra = {});
const std::string &InProcessAppDir();

// Records what the loggers write while it lives (every logger, every level that the
// logger lets through), and passes each line on to the channel that was there before.
class LogCapture {
  public:
    struct Line {
        std::string Source;
        int Priority = 0;
        std::string Text;
    };
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    [[nodiscard]] std::vector<Line> Lines() const;
    // Texts of the lines that contain Needle.
    [[nodiscard]] std::vector<std::string> Containing(const std::string &Needle) const;
    // Every captured text, one per line.
    [[nodiscard]] std::string All() const;
    void Clear();

  private:
    class Channel;
    Poco::AutoPtr<Channel> Channel_;
    Poco::AutoPtr<Poco::Channel> Previous_;
};

} // namespace zutest
