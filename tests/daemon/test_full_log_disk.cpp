// File logs on a disk that fills up, tried on the real daemon with its log directory on a
// small tmpfs: requests are still answered, the failing and the recovered log file are told
// once each on standard error, no empty archive is left, and SIGTERM still stops it. And
// the last close of the log channel, which a channel that never finishes cannot hold up.

#include <condition_variable>
#include <mutex>

#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "Poco/Logger.h"

#include "TestSupport.h"
#include "framework/MicroService.h"
#include "framework/utils.h"

using namespace zutest;

namespace {

// A tmpfs of 256 KiB mounted on Path for the life of the object (mounting needs root).
class SmallDisk {
  public:
    explicit SmallDisk(const std::string &Path) : Path_(Path) {
        ::mkdir(Path.c_str(), 0755);
        auto R = RunCommand("mount -t tmpfs -o size=256k zu_test_logs '" + Path + "'");
        Mounted_ = R.ExitCode == 0;
        Error_ = R.Output;
    }
    ~SmallDisk() {
        if (Mounted_)
            RunCommand("umount -l '" + Path_ + "'");
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    [[nodiscard]] bool Mounted() const { return Mounted_; }
    [[nodiscard]] const std::string &Error() const { return Error_; }
    // Takes every free block; Free gives them back.
    void Fill() const { RunCommand("dd if=/dev/zero of='" + Filler() + "' bs=4k 2>/dev/null"); }
    void Free() const { std::remove(Filler().c_str()); }

    // Names and sizes of the files whose names begin with Prefix.
    [[nodiscard]] std::map<std::string, off_t> Files(const std::string &Prefix) const {
        std::map<std::string, off_t> Found;
        if (DIR *D = ::opendir(Path_.c_str())) {
            while (auto *E = ::readdir(D)) {
                std::string Name = E->d_name;
                struct stat S {};
                if (Name.rfind(Prefix, 0) == 0 && ::stat((Path_ + "/" + Name).c_str(), &S) == 0)
                    Found[Name] = S.st_size;
            }
            ::closedir(D);
        }
        return Found;
    }

  private:
    [[nodiscard]] std::string Filler() const { return Path_ + "/filler"; }
    std::string Path_, Error_;
    bool Mounted_ = false;
};

size_t Count(const std::string &Text, const std::string &Needle) {
    size_t N = 0;
    for (auto At = Text.find(Needle); At != std::string::npos; At = Text.find(Needle, At + Needle.size()))
        ++N;
    return N;
}

TEST(FullLogDisk, RequestsAreAnsweredFailuresAreToldOnceAndSigtermStillStops) {
    for (const char *Asynch : {"true", "false"}) {
        SCOPED_TRACE(std::string("logging.asynch=") + Asynch);
        TempDir Dir{"zu_logdisk"};
        const SmallDisk Disk(Dir / "logs");
        if (!Disk.Mounted())
            GTEST_SKIP() << "cannot mount a tmpfs for the log directory here (the test needs root): "
                         << Disk.Error();
        auto Props = BaseProperties(Dir.Path());
        Props["logging.type"] = "file";
        Props["logging.path"] = Dir / "logs";
        Props["logging.asynch"] = Asynch;
        Props["apilogging.private.methods"] = "GET";
        WriteProperties(Dir / "zu_greeter.properties", Props);

        DaemonProcess D;
        D.Start({}, ConfigAndRootEnv(Dir.Path()), Dir.Path());
        const int Port = std::stoi(Props["tarvelo.internal.restapi.host.0.port"]);
        ASSERT_TRUE(WaitForHttp(Port)) << D.Output();
        const std::map<std::string, std::string> Key{
            {"X-API-KEY", Tarvelo::Utils::ComputeHash(Props["tarvelo.system.uri.public"])},
            {"X-INTERNAL-NAME", "peer"}};
        const std::string Log = Dir / "logs/log";
        const std::string Failing = "Cannot write the log file " + Log + ": No space left on device";
        const std::string Recovered = "Writing the log file " + Log + " again";
        // Every call logs; each must be answered whatever becomes of its log lines.
        auto CallUntil = [&](const std::string &Told, size_t Times) {
            for (int I = 0; I < 200 && Count(D.Stderr(), Told) < Times; ++I)
                ASSERT_EQ(HttpRequest("GET", Port, "/api/v1/system?command=info", Key).Status, 200);
            ASSERT_TRUE(Eventually([&] { return Count(D.Stderr(), Told) >= Times; }, std::chrono::seconds(5)))
                << D.Output();
        };

        Disk.Fill();
        CallUntil(Failing, 1);
        for (int I = 0; I < 5; ++I)
            ASSERT_EQ(HttpRequest("GET", Port, "/api/v1/system?command=info", Key).Status, 200);
        EXPECT_EQ(Count(D.Stderr(), Failing), 1u) << "told once, not once per record:\n" << D.Stderr();
        EXPECT_TRUE(Disk.Files("log.").empty()) << "no archive made while writes fail";

        Disk.Free();
        const auto Before = Count(ReadFile(Log), "I-REQ-ALLOWED");
        CallUntil(Recovered, 1);
        EXPECT_TRUE(Eventually([&] { return Count(ReadFile(Log), "I-REQ-ALLOWED") > Before; },
                               std::chrono::seconds(5)));

        // Full again when the stop comes: the stop lines cannot be written, yet it ends.
        Disk.Fill();
        CallUntil(Failing, 2);
        const auto Asked = std::chrono::steady_clock::now();
        EXPECT_EQ(D.Terminate(std::chrono::seconds(15)), 0) << D.Output();
        EXPECT_LT(std::chrono::steady_clock::now() - Asked, std::chrono::seconds(8));
        EXPECT_EQ(Count(D.Stderr(), Recovered), 1u) << D.Stderr();
        EXPECT_TRUE(Disk.Files("log.").empty());
    }
}

// A channel whose close waits until the test lets it go.
class StuckChannel : public Poco::Channel {
  public:
    void log(const Poco::Message &) override {}
    void close() override {
        std::unique_lock L(Mutex_);
        Changed_.wait(L, [this] { return Released_; });
    }
    void Release() {
        std::lock_guard L(Mutex_);
        Released_ = true;
        Changed_.notify_all();
    }

  private:
    std::mutex Mutex_;
    std::condition_variable Changed_;
    bool Released_ = false;
};

TEST(LogChannelClose, ChannelThatDoesNotCloseIsLeftAfterTheTimeout) {
    Poco::AutoPtr<StuckChannel> Stuck(new StuckChannel);
    auto &Root = Poco::Logger::root();
    Root.setChannel(Stuck);
    auto &Other = Poco::Logger::get("zu_test_close");
    ASSERT_EQ(Other.getChannel().get(), Stuck.get());

    EXPECT_FALSE(Tarvelo::MicroService::CloseLogChannel(std::chrono::milliseconds(200)));
    EXPECT_NE(Root.getChannel().get(), Stuck.get()) << "no logger writes to the stuck channel any more";
    EXPECT_NE(Other.getChannel().get(), Stuck.get());

    // Once it is let go, the thread that closes it ends and drops its reference.
    Stuck->Release();
    EXPECT_TRUE(Eventually([&] { return Stuck->referenceCount() == 1; }, std::chrono::seconds(5)));
    EXPECT_TRUE(Tarvelo::MicroService::CloseLogChannel(std::chrono::seconds(5)));
}

} // namespace
