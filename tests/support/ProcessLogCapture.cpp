/*
 * Puts a recording channel on the loggers in place of the root logger's channel, and puts that
 * former channel back on destruction. A log call goes through Channel::log, which stores the line
 * and then forwards it; the readers work on a copy of the stored lines.
 */
#include "ProcessLogCapture.h"

#include <mutex>

#include "Poco/Logger.h"
#include "Poco/Message.h"

namespace zutest {

class ProcessLogCapture::Channel : public Poco::Channel {
  public:
    explicit Channel(Poco::AutoPtr<Poco::Channel> Next) : Next_(std::move(Next)) {}

    void log(const Poco::Message &M) override {
        {
            std::lock_guard G(Mutex_);
            Lines_.push_back({M.getSource(), static_cast<int>(M.getPriority()), M.getText()});
        }
        // Forwarded outside the lock, so a slow channel does not hold up readers. Next_ is null
        // when the root logger had no channel.
        if (Next_)
            Next_->log(M);
    }

    std::vector<Line> Lines() const {
        std::lock_guard G(Mutex_);
        return Lines_;
    }
    void Clear() {
        std::lock_guard G(Mutex_);
        Lines_.clear();
    }

  private:
    Poco::AutoPtr<Poco::Channel> Next_;
    mutable std::mutex Mutex_;
    std::vector<Line> Lines_;
};

// Previous_ is read before the switch; read after it, the new channel would forward to itself.
ProcessLogCapture::ProcessLogCapture() : Previous_(Poco::Logger::root().getChannel()) {
    Channel_ = new Channel(Previous_);
    Poco::Logger::setChannel("", Channel_);
}

ProcessLogCapture::~ProcessLogCapture() { Poco::Logger::setChannel("", Previous_); }

std::vector<ProcessLogCapture::Line> ProcessLogCapture::Lines() const { return Channel_->Lines(); }

std::vector<std::string> ProcessLogCapture::Containing(const std::string &Needle) const {
    std::vector<std::string> R;
    for (const auto &L : Lines())
        if (L.Text.find(Needle) != std::string::npos)
            R.push_back(L.Text);
    return R;
}

std::string ProcessLogCapture::All() const {
    std::string R;
    for (const auto &L : Lines())
        R += L.Source + ": " + L.Text + "\n";
    return R;
}

void ProcessLogCapture::Clear() { Channel_->Clear(); }

} // namespace zutest
