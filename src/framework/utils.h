#pragma once

// General helpers shared by the whole framework.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Poco/SHA2Engine.h"

#include "framework/TarveloTypes.h"

// Declared only: the helpers take these by reference, and most callers never touch them.
namespace Poco {
namespace Crypto {
class EVPPKey;
} // namespace Crypto
class File;
class URI;
namespace Net {
class HTTPRequest;
class HTTPResponse;
class ServerSocket;
class SocketAddress;
} // namespace Net
} // namespace Poco

namespace Tarvelo::Utils {

enum class MediaTypeEncodings { PLAIN = 0, BINARY = 1 };
struct MediaTypeEncoding {
    MediaTypeEncodings Encoding = MediaTypeEncodings::PLAIN;
    std::string ContentType;
};

[[nodiscard]] uint64_t Now();
[[nodiscard]] Types::StringVec Split(const std::string &List, char Delimiter = ',');
// Like Split, but keeps an empty piece after a trailing delimiter ("a," gives "a" and "").
// The empty text gives no pieces.
[[nodiscard]] Types::StringVec SplitKeepingEmpty(const std::string &List, char Delimiter);
[[nodiscard]] std::string FormatIPv6(const std::string &I);
[[nodiscard]] std::string LogLevelToString(int Level);
// The logging library's priority for a level name read from Key; an unknown name throws
// Poco::InvalidArgumentException naming the key.
[[nodiscard]] int LogLevelFromSetting(const std::string &Key, const std::string &Level);
[[nodiscard]] std::string SanitizeToken(const std::string &Token);
// HTTPS downloads. The server certificate is checked against the system CAs, or
// against the certificates in CAFile when one is given, including its host name.
// Only a 200 reply counts as success; on failure the output is left untouched.
bool wgets(const std::string &URL, std::string &Response, const std::string &CAFile = "");
bool wgetfile(const Poco::URI &uri, const std::string &FileName, const std::string &CAFile = "");
// The decoded path of a request target, as Poco::URI gives it. A target that is a plain path
// (starts with "/", no query, fragment or escapes) is its own path and needs no parsing.
[[nodiscard]] std::string RequestPath(const std::string &Target);
// Gives the reply the HTTP version of the request: HTTP/1.1 for a 1.1 request, HTTP/1.0 for
// any other. True for HTTP/1.1, the only version that may receive chunks.
bool SetReplyVersion(const Poco::Net::HTTPRequest &Request, Poco::Net::HTTPResponse &Response);
void SetThreadName(const char *Name);
inline void SetThreadName(const std::string &Name) { SetThreadName(Name.c_str()); }
[[nodiscard]] uint64_t GetSystemId();

[[nodiscard]] bool NormalizeMac(std::string &Mac);
[[nodiscard]] bool ValidSerialNumber(const std::string &Serial);
[[nodiscard]] bool ValidUUID(const std::string &UUID);
void padTo(std::string &str, size_t num, char paddingChar = '\0');
[[nodiscard]] std::string SerialToMAC(const std::string &Serial);
[[nodiscard]] uint64_t MACToInt(const std::string &MAC);
[[nodiscard]] std::string ToHex(const std::vector<unsigned char> &B);
[[nodiscard]] std::string base64encode(const unsigned char *input, uint32_t size);
[[nodiscard]] std::vector<unsigned char> base64decode(const std::string &input);
bool ParseTime(const std::string &Time, int &Hours, int &Minutes, int &Seconds);
bool ParseDate(const std::string &Time, int &Year, int &Month, int &Day);
[[nodiscard]] bool CompareTime(int H1, int H2, int M1, int M2, int S1, int S2);
[[nodiscard]] uint64_t SerialNumberToInt(const std::string &S);
[[nodiscard]] std::string IntToSerialNumber(uint64_t S);
[[nodiscard]] bool SerialNumberMatch(const std::string &S1, const std::string &S2, int Bits = 2);
[[nodiscard]] uint64_t SerialNumberToOUI(const std::string &S);
[[nodiscard]] bool ValidEMailAddress(const std::string &email);
[[nodiscard]] std::string LoadFile(const Poco::File &F);
void ReplaceVariables(std::string &Content, const Types::StringPairVec &P);
[[nodiscard]] MediaTypeEncoding FindMediaType(const Poco::File &F);
[[nodiscard]] std::string BinaryFileToHexString(const Poco::File &F);
[[nodiscard]] std::string SecondsToNiceText(uint64_t Seconds);
bool ExtractBase64CompressedData(const std::string &CompressedData, std::string &UnCompressedData,
                                 uint64_t compress_sz);
[[nodiscard]] bool IsAlphaNumeric(const std::string &s);
// Binds and listens without SO_REUSEPORT, so a port that another socket holds is an
// error instead of a silently shared listener.
void BindAndListen(Poco::Net::ServerSocket &Socket, const Poco::Net::SocketAddress &Address, int Backlog);
[[nodiscard]] bool ValidateURI(const std::string &uri);
// True when the PEM key file holds an encrypted key (traditional or PKCS#8), which only
// loads with its password.
[[nodiscard]] bool PemKeyIsEncrypted(const std::string &KeyFile);
// Reads the PEM private key in KeyFile without ever asking for a pass phrase on a terminal
// (what the TLS library does when no password callback is given): an encrypted key gets the
// text Password returns, and with an empty one it does not load. Password is asked only for
// an encrypted key. A key that does not load throws a Poco::Crypto::CryptoException naming
// the file and, for an encrypted key, the setting PasswordKey.
[[nodiscard]] Poco::Crypto::EVPPKey LoadPemPrivateKey(const std::string &KeyFile,
                                                      const std::function<std::string()> &Password,
                                                      const std::string &PasswordKey);
// Writes Text to Path, replacing the file or appending to it. A new file gets Mode; Mode
// is forced on an existing one only when ForceMode is set. Returns an empty text on
// success, else why it failed ("No space left on device").
[[nodiscard]] std::string WriteFileText(const std::string &Path, const std::string &Text, bool Append,
                                        unsigned Mode = 0644, bool ForceMode = false);

// What a small file held when it was taken, so that a start-up that fails can leave
// the file as it found it: the same content and mode, or no file when there was none.
// A path that held something other than a regular file (a directory, a device) is
// left alone.
class FileSnapshot {
  public:
    explicit FileSnapshot(std::string Path);
    // Empty on success, else why the file could not be put back.
    [[nodiscard]] std::string Restore() const;

  private:
    std::string Path_;
    bool Existed_ = false;
    bool Regular_ = false;
    unsigned Mode_ = 0;
    std::string Content_;
};

namespace detail {
inline std::string ToText(const std::string &S) { return S; }
inline std::string ToText(const char *S) { return S; }
template <typename T> std::string ToText(const T &V) { return std::to_string(V); }
} // namespace detail

// Lower-case hexadecimal SHA-384 of the values' texts, fed in order without separators.
template <typename... Args> [[nodiscard]] std::string ComputeHash(const Args &...args) {
    Poco::SHA2Engine E(Poco::SHA2Engine::SHA_384);
    (E.update(detail::ToText(args)), ...);
    return Poco::DigestEngine::digestToHex(E.digest());
}

} // namespace Tarvelo::Utils
