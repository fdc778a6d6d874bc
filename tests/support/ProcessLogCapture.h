#pragma once

// Records the lines of every logger of the process, for tests that must look at all
// of them (which logger wrote a line, and that no secret shows up anywhere).

#include <string>
#include <vector>

#include "Poco/AutoPtr.h"
#include "Poco/Channel.h"

namespace zutest {

// Records what the loggers write while it lives (every logger, every level that the
// logger lets through), and passes each line on to the channel that was there before.
class ProcessLogCapture {
  public:
    struct Line {
        std::string Source;
        int Priority = 0;
        std::string Text;
    };
    ProcessLogCapture();
    ~ProcessLogCapture();
    ProcessLogCapture(const ProcessLogCapture &) = delete;
    ProcessLogCapture &operator=(const ProcessLogCapture &) = delete;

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
