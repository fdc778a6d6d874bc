/*
 * Swaps a named Poco logger's channel for one that stores messages in a list. Code under test logs
 * from whatever thread it likes, and the test reads through the accessors, which all go through
 * the channel's mutex and return copies. The logger belongs to Poco's global registry, so code
 * that fetches it by the same name is captured too.
 */
#pragma once

// A logger whose messages are kept in memory, for tests that check log lines.

#include <string>
#include <utility>
#include <vector>

#include "Poco/Channel.h"
#include "Poco/Logger.h"
#include "Poco/Message.h"
#include "Poco/Mutex.h"

namespace zutest {

class LogCapture {
  public:
    // Creates (or takes over) the logger Name, sending everything it logs to memory.
    explicit LogCapture(const std::string &Name)
        : Channel_(new MemoryChannel), Logger_(Poco::Logger::get(Name)) {
        Logger_.setChannel(Channel_);
        // The lowest priority is let through, so no message is filtered out before it reaches the
        // channel.
        Logger_.setLevel(Poco::Message::PRIO_TRACE);
    }
    // The logger outlives this object in the registry; without a channel, its later messages go
    // nowhere.
    ~LogCapture() { Logger_.setChannel(nullptr); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    [[nodiscard]] Poco::Logger &Logger() { return Logger_; }

    struct Line {
        int Priority;
        std::string Text;
    };
    [[nodiscard]] std::vector<Line> Lines() const { return Channel_->Lines(); }
    [[nodiscard]] std::vector<std::string> Texts() const {
        std::vector<std::string> R;
        for (const auto &L : Channel_->Lines())
            R.push_back(L.Text);
        return R;
    }
    // Every line joined by newlines.
    [[nodiscard]] std::string All() const {
        std::string R;
        for (const auto &L : Channel_->Lines())
            R += L.Text + "\n";
        return R;
    }
    // Searches the joined text, so a Needle containing a newline can match across neighbouring
    // lines.
    [[nodiscard]] bool Has(const std::string &Needle) const {
        return All().find(Needle) != std::string::npos;
    }
    void Clear() { Channel_->Clear(); }
    // The lines so far, removed from the capture in the same step.
    [[nodiscard]] std::vector<Line> Take() { return Channel_->Take(); }
    [[nodiscard]] std::vector<std::string> TakeTexts() {
        std::vector<std::string> R;
        for (auto &L : Channel_->Take())
            R.push_back(std::move(L.Text));
        return R;
    }

  private:
    class MemoryChannel : public Poco::Channel {
      public:
        void log(const Poco::Message &M) override {
            Poco::Mutex::ScopedLock G(Mutex_);
            Lines_.push_back({M.getPriority(), M.getText()});
        }
        std::vector<Line> Lines() const {
            Poco::Mutex::ScopedLock G(Mutex_);
            return Lines_;
        }
        void Clear() {
            Poco::Mutex::ScopedLock G(Mutex_);
            Lines_.clear();
        }
        std::vector<Line> Take() {
            Poco::Mutex::ScopedLock G(Mutex_);
            // Copying and emptying happen under one lock; with Lines() followed by Clear(), a
            // message logged in between would be lost.
            return std::exchange(Lines_, {});
        }

      private:
        mutable Poco::Mutex Mutex_;
        std::vector<Line> Lines_;
    };

    // Takes over the reference that new created; the logger holds another while the channel is
    // set.
    Poco::AutoPtr<MemoryChannel> Channel_;
    Poco::Logger &Logger_;
};

} // namespace zutest
