#include "framework/MicroService.h"

#include <ctime>
#include <iomanip>
#include <mutex>
#include <random>
#include <sstream>

#include <fmt/format.h>
#include <openssl/crypto.h>

#include "Poco/Crypto/CipherFactory.h"
#include "Poco/Crypto/EVPPKey.h"
#include "Poco/File.h"
#include "Poco/Process.h"

#include "framework/ConfigurationException.h"
#include "framework/utils.h"

namespace Tarvelo {

namespace {

// Equal texts, in a time that does not depend on where they first differ.
bool ConstantTimeEquals(const std::string &A, const std::string &B) {
    // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
    // texts.
    return A.size() == B.size() && CRYPTO_memcmp(A.data(), B.data(), A.size()) == 0;
}

} // namespace

void MicroService::LoadMyConfig() {
    // Everything is read and built first, so a failing reload leaves the running identity whole.
    bool NoAPISecurity = ConfigGetBool("tarvelo.security.restapi.disable", false);
    Poco::SharedPtr<Poco::Crypto::RSAKey> Key;
    Poco::Crypto::Cipher::Ptr Cipher;
    auto KeyFile = ConfigPath("tarvelo.service.key", "");
    if (!KeyFile.empty()) {
        auto Password = ConfigPath("tarvelo.service.key.password", "");
        try {
            // Read here rather than by the RSA key's own file reader, which leaves an encrypted key
            // without a password to the TLS library's terminal prompt.
            Key = new Poco::Crypto::RSAKey(Utils::LoadPemPrivateKey(
                KeyFile, [&Password] { return Password; }, "tarvelo.service.key.password"));
        } catch (const Poco::Exception &E) {
            throw ConfigurationException(fmt::format("tarvelo.service.key: {}", E.displayText()));
        }
        Cipher = Poco::Crypto::CipherFactory::defaultFactory().createCipher(*Key, RSA_PADDING_PKCS1);
    }
    auto Id = Utils::GetSystemId();
    auto PrivateEndPoint = ConfigGetString("tarvelo.system.uri.private");
    auto PublicEndPoint = ConfigGetString("tarvelo.system.uri.public");
    auto UIURI = ConfigGetString("tarvelo.system.uri.ui");
    auto Hash = Utils::ComputeHash(PublicEndPoint);

    Poco::Mutex::ScopedLock G(IdentityMutex_);
    NoAPISecurity_ = NoAPISecurity;
    AppKey_ = Key;
    Cipher_ = Cipher;
    NoBuiltInCrypto_ = Key.isNull();
    if (!NoBuiltInCrypto_) {
        Signer_.setRSAKey(AppKey_);
        Signer_.addAllAlgorithms();
    }
    // The id never changes once stored: writing it only when it differs keeps the
    // unguarded ID() reader free of concurrent writes.
    if (ID_ != Id)
        ID_ = Id;
    MyPrivateEndPoint_ = std::move(PrivateEndPoint);
    MyPublicEndPoint_ = std::move(PublicEndPoint);
    UIURI_ = std::move(UIURI);
    MyHash_ = std::move(Hash);
}

bool MicroService::IsValidAPIKEY(const Poco::Net::HTTPServerRequest &Request) {
    try {
        // get() throws NotFoundException when the header is absent, which ends in the log entry
        // and false below.
        return ConstantTimeEquals(Request.get("X-API-KEY"), Hash());
    } catch (const Poco::NotFoundException &E) {
        logger().log(E);
    }
    return false;
}

std::string MicroService::Encrypt(const std::string &S) {
    Poco::Crypto::Cipher::Ptr Cipher;
    {
        Poco::Mutex::ScopedLock G(IdentityMutex_);
        if (NoBuiltInCrypto_)
            return S;
        // Copying the shared pointer keeps this cipher alive if a reload replaces Cipher_, and
        // lets the slow encryption run outside the lock.
        Cipher = Cipher_;
    }
    return Cipher->encryptString(S, Poco::Crypto::Cipher::ENC_BASE64);
}

std::string MicroService::Decrypt(const std::string &S) {
    Poco::Crypto::Cipher::Ptr Cipher;
    {
        Poco::Mutex::ScopedLock G(IdentityMutex_);
        if (NoBuiltInCrypto_)
            return S;
        Cipher = Cipher_;
    }
    // Works only with the key that encrypted S, so text stored under an earlier key cannot be read
    // after a key change.
    return Cipher->decryptString(S, Poco::Crypto::Cipher::ENC_BASE64);
}

std::string MicroService::Sign(Poco::JWT::Token &T, const std::string &Algo) {
    // Held during the whole signing, unlike in Encrypt, because LoadMyConfig changes Signer_ in
    // place.
    Poco::Mutex::ScopedLock G(IdentityMutex_);
    if (NoBuiltInCrypto_)
        return T.toString();
    return Signer_.sign(T, Algo);
}

// Builds a random version 4 UUID as hex groups of 8, 4, 4, 4 and 12 digits. Being static, it has
// its own generator and mutex instead of the object's RandomEngine_.
std::string MicroService::CreateUUID() {
    static std::mutex Mutex;
    static std::mt19937_64 Generator{std::random_device{}()};
    static std::uniform_int_distribution<> Digit(0, 15);
    static std::uniform_int_distribution<> Variant(8, 11);

    std::lock_guard G(Mutex);
    std::ostringstream O;
    O << std::hex;
    auto Digits = [&](int Count) {
        for (int i = 0; i < Count; ++i)
            O << Digit(Generator);
    };
    Digits(8);
    O << "-";
    Digits(4);
    // The fixed 4 is the version digit, so only three random digits complete this group.
    O << "-4";
    Digits(3);
    // The variant digit must be 8, 9, a or b, hence the range 8 to 11 printed in hex.
    O << "-" << Variant(Generator);
    Digits(3);
    O << "-";
    Digits(12);
    return O.str();
}

// Nothing in the program calls these with an empty range; such a call gives Start (or 0).
uint64_t MicroService::Random(uint64_t Start, uint64_t End) {
    // Also keeps the subtraction below from wrapping around and the modulus from being zero.
    if (End <= Start)
        return Start;
    Poco::Mutex::ScopedLock G(RandomMutex_);
    // With Start 10 and End 15, a draw of 23 gives 10 + 23 % 5 = 13; End itself is not returned.
    return Start + RandomEngine_() % (End - Start);
}

uint64_t MicroService::Random(uint64_t Range) {
    if (Range == 0)
        return 0;
    Poco::Mutex::ScopedLock G(RandomMutex_);
    return RandomEngine_() % Range;
}

// A file of the data directory that cannot be written does not stop the service; it is
// reported, since an operator relies on it to find or follow the process.
void MicroService::SavePID() {
    const auto Path = DataDir_ + "/pidfile";
    // Must come before the write, or the snapshot would hold this process's id instead of the
    // earlier content.
    PIDFileBefore_.emplace(Path);
    if (auto Error = Utils::WriteFileText(Path, std::to_string(Poco::Process::id()), false); !Error.empty())
        Poco::Logger::get(AppName_).warning(fmt::format("Cannot write the PID file {}: {}", Path, Error));
}

void MicroService::RestorePID() {
    // Without a snapshot SavePID has not run, so there is nothing to put back.
    if (!PIDFileBefore_)
        return;
    if (auto Error = PIDFileBefore_->Restore(); !Error.empty())
        Poco::Logger::get(AppName_).warning(
            fmt::format("Cannot put back the PID file {}/pidfile: {}", DataDir_, Error));
}

void MicroService::AddActivity(const std::string &Activity) {
    // With an empty directory the path would become "/activity.log" in the file system's root.
    if (DataDir_.empty())
        return;
    const auto Path = DataDir_ + "/activity.log";
    std::time_t Now = std::time(nullptr);
    // ctime ends its text with a newline, so each entry closes its own line.
    if (auto Error = Utils::WriteFileText(Path, Activity + " at " + std::ctime(&Now), true); !Error.empty())
        Poco::Logger::get(AppName_).warning(fmt::format("Cannot write the activity log {}: {}", Path, Error));
}

void MicroService::DeleteOverrideConfiguration() {
    // Best effort: a missing file is skipped, and a failed removal is neither logged nor passed
    // on.
    try {
        Poco::File F(DataDir_ + ExtraConfigurationFilename);
        if (F.exists())
            F.remove();
    } catch (...) {
    }
}

std::string MicroService::GetPublicAPIEndPoint() { return PublicEndPoint() + "/api/v1"; }

// elapsed() counts microseconds, so 90,500,000 gives 90 whole seconds.
uint64_t MicroService::GetUptimeTotalSeconds() const { return StartTime_.elapsed() / 1000000; }

int64_t MicroService::GetStartTimeEpochTime() const { return StartTime_.epochTime(); }

std::string MicroService::PrivateEndPoint() const {
    // The returned copy is made before the lock is released; a reference would let the caller read
    // the string while a reload replaces it. The three getters below follow the same rule.
    Poco::Mutex::ScopedLock G(IdentityMutex_);
    return MyPrivateEndPoint_;
}

std::string MicroService::PublicEndPoint() const {
    Poco::Mutex::ScopedLock G(IdentityMutex_);
    return MyPublicEndPoint_;
}

std::string MicroService::GetUIURI() const {
    Poco::Mutex::ScopedLock G(IdentityMutex_);
    return UIURI_;
}

std::string MicroService::Hash() const {
    Poco::Mutex::ScopedLock G(IdentityMutex_);
    return MyHash_;
}

} // namespace Tarvelo
