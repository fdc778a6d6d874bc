#include "InProcessApp.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#include "Poco/AutoPtr.h"
#include "Poco/Channel.h"
#include "Poco/Logger.h"
#include "Poco/Message.h"

#include "Daemon.h"

namespace zutest {

namespace {
std::unique_ptr<TempDir> AppDir;
}

Tarvelo::MicroService &InProcessApp(const Properties &Extra) {
    static std::once_flag Once;
    std::call_once(Once, [&Extra] {
        AppDir = std::make_unique<TempDir>("zu_inproc");
        auto P = BaseProperties(AppDir->Path());
        for (const auto &[K, V] : Extra)
            P[K] = V;
        WriteProperties(*AppDir / "zu_greeter.properties", P);
        setenv("ZUGREETER_CONFIG", AppDir->Path().c_str(), 1);
        setenv("ZUGREETER_ROOT", AppDir->Path().c_str(), 1);

        auto *App = Tarvelo::Daemon::instance();
        std::string Program = "zu_greeter_test";
        char *Argv[] = {Program.data(), nullptr};
        App->init(1, Argv);
        App->initialize(*App);
    });
    return Tarvelo::MicroService::instance();
}

const std::string &InProcessAppDir() { return AppDir->Path(); }

class LogCapture::Channel : public Poco::Channel {
  public:
    explicit Channel(Poco::AutoPtr<Poco::Channel> Next) : Next_(std::move(Next)) {}

    void log(const Poco::Message &M) override {
        {
            std::lock_guard G(Mutex_);
            Lines_.push_back({M.getSource(), static_cast<int>(M.getPriority()), M.getText()});
        }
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

LogCapture::LogCapture() : Previous_(Poco::Logger::root().getChannel()) {
    Channel_ = new Channel(Previous_);
    Poco::Logger::setChannel("", Channel_);
}

LogCapture::~LogCapture() { Poco::Logger::setChannel("", Previous_); }

std::vector<LogCapture::Line> LogCapture::Lines() const { return Channel_->Lines(); }

std::vector<std::string> LogCapture::Containing(const std::string &Needle) const {
    std::vector<std::string> R;
    for (const auto &L : Lines())
        if (L.Text.find(Needle) != std::string::npos)
            R.push_back(L.Text);
    return R;
}

std::string LogCapture::All() const {
    std::string R;
    for (const auto &L : Lines())
        R += L.Source + ": " + L.Text + "\n";
    return R;
}

void LogCapture::Clear() { Channel_->Clear(); }

} // namespace zutest
