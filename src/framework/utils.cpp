#include "framework/utils.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include "Poco/Crypto/CryptoException.h"
#include "Poco/Crypto/EVPPKey.h"
#include "Poco/Exception.h"
#include "Poco/File.h"
#include "Poco/Logger.h"
#include "Poco/Net/Context.h"
#include "Poco/Net/HTTPRequest.h"
#include "Poco/Net/HTTPResponse.h"
#include "Poco/Net/HTTPSClientSession.h"
#include "Poco/Net/RejectCertificateHandler.h"
#include "Poco/Net/ServerSocket.h"
#include "Poco/Net/SocketAddress.h"
#include "Poco/Path.h"
#include "Poco/StreamCopier.h"
#include "Poco/String.h"
#include "Poco/Thread.h"
#include "Poco/Timestamp.h"
#include "Poco/URI.h"

#include "framework/BoundedRegex.h"

namespace Tarvelo::Utils {

namespace {

const char kEncodeLookup[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kPadCharacter = '=';
const char kHexDigits[] = "0123456789abcdef";

void AppendHex(std::string &Out, unsigned char Byte) {
    Out += kHexDigits[Byte >> 4];
    Out += kHexDigits[Byte & 0x0f];
}

int HexValue(char C) {
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    return -1;
}

bool IsHex(char C) { return HexValue(C) >= 0; }

int Base64Value(char C) {
    if (C >= 'A' && C <= 'Z')
        return C - 'A';
    if (C >= 'a' && C <= 'z')
        return C - 'a' + 26;
    if (C >= '0' && C <= '9')
        return C - '0' + 52;
    if (C == '+')
        return 62;
    if (C == '/')
        return 63;
    return -1;
}

// Decodes into Out as far as the text is valid; returns the error message at the
// point where decoding stopped, or nullptr when the whole text was decoded.
// Padding is accepted only at the very end: "x=" alone, or "==".
const char *Base64DecodeInto(const std::string &Input, std::vector<unsigned char> &Out) {
    if (Input.size() % 4 != 0)
        return "Invalid base64 length!";
    Out.reserve(Input.size() / 4 * 3);
    const size_t Size = Input.size();
    for (size_t Group = 0; Group < Size; Group += 4) {
        uint32_t Bits = 0;
        int Pads = 0;
        for (size_t I = Group; I < Group + 4; ++I) {
            const char C = Input[I];
            if (C == kPadCharacter) {
                const bool Last = I == Size - 1;
                const bool SecondToLast = I == Size - 2 && Input[Size - 1] == kPadCharacter;
                if (!Last && !SecondToLast)
                    return "Invalid padding in base64!";
                ++Pads;
                Bits <<= 6;
                continue;
            }
            const int V = Base64Value(C);
            if (V < 0)
                return "Invalid character in base64!";
            Bits = (Bits << 6) | static_cast<uint32_t>(V);
        }
        Out.push_back(static_cast<unsigned char>((Bits >> 16) & 0xff));
        if (Pads < 2)
            Out.push_back(static_cast<unsigned char>((Bits >> 8) & 0xff));
        if (Pads < 1)
            Out.push_back(static_cast<unsigned char>(Bits & 0xff));
    }
    return nullptr;
}

// Pieces of Text between the delimiters, each trimmed; empty pieces are kept and
// the empty text has no piece.
Types::StringVec SplitTrimmed(const std::string &Text, char Delimiter) {
    Types::StringVec R;
    if (Text.empty())
        return R;
    size_t Pos = 0;
    while (true) {
        auto D = Text.find(Delimiter, Pos);
        R.push_back(Poco::trim(Text.substr(Pos, D == std::string::npos ? D : D - Pos)));
        if (D == std::string::npos)
            return R;
        Pos = D + 1;
    }
}

// The decimal number at the start of Text; 0 when it does not start with one.
int LeadingInt(const std::string &Text) {
    long V = std::strtol(Text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(V, INT_MIN, INT_MAX));
}

// A client TLS context that verifies the server certificate and its host name and
// refuses an invalid one itself, whatever handlers the process has installed.
Poco::Net::Context::Ptr MakeVerifyingClientContext(const std::string &CAFile) {
    Poco::Net::Context::Params P;
    // Strict, because the relaxed mode skips the host-name check for loopback peers.
    P.verificationMode = Poco::Net::Context::VERIFY_STRICT;
    P.caLocation = CAFile;
    P.loadDefaultCAs = CAFile.empty();
    Poco::Net::Context::Ptr Ctx = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, P);
    Ctx->enableExtendedCertificateVerification(true);
    // The context's own handler answers instead of whatever the SSL manager holds
    // process-wide (which may prompt on the console or accept anything).
    Ctx->setInvalidCertificateHandler(new Poco::Net::RejectCertificateHandler(false));
    return Ctx;
}

// Sends GET for Resource to the URI's host over TLS. Returns the body stream of a
// 200 reply, or nullptr for any other status; throws on network or TLS errors.
std::istream *HttpsGet(Poco::Net::HTTPSClientSession &Session, const std::string &Resource,
                       Poco::Net::HTTPResponse &Response) {
    Poco::Net::HTTPRequest Request(Poco::Net::HTTPRequest::HTTP_GET, Resource.empty() ? "/" : Resource,
                                   Poco::Net::HTTPMessage::HTTP_1_1);
    Session.sendRequest(Request);
    std::istream &Body = Session.receiveResponse(Response);
    return Response.getStatus() == Poco::Net::HTTPResponse::HTTP_OK ? &Body : nullptr;
}

} // namespace

uint64_t Now() { return static_cast<uint64_t>(Poco::Timestamp().epochTime()); }

Types::StringVec Split(const std::string &List, char Delimiter) {
    Types::StringVec R;
    size_t Pos = 0;
    while (Pos < List.size()) {
        auto D = List.find(Delimiter, Pos);
        if (D == std::string::npos) {
            R.push_back(List.substr(Pos));
            break;
        }
        R.push_back(List.substr(Pos, D - Pos));
        Pos = D + 1;
    }
    return R;
}

Types::StringVec SplitKeepingEmpty(const std::string &List, char Delimiter) {
    Types::StringVec Pieces;
    if (List.empty())
        return Pieces;
    std::string::size_type Start = 0;
    for (;;) {
        auto At = List.find(Delimiter, Start);
        Pieces.push_back(List.substr(Start, At == std::string::npos ? std::string::npos : At - Start));
        if (At == std::string::npos)
            return Pieces;
        Start = At + 1;
    }
}

std::string FormatIPv6(const std::string &I) {
    static const std::string Prefix{"[::ffff:"};
    if (I.compare(0, Prefix.size(), Prefix) != 0)
        return I;
    auto Close = I.find(']');
    if (Close == std::string::npos)
        return I;
    return I.substr(Prefix.size(), Close - Prefix.size()) + I.substr(Close + 1);
}

std::string LogLevelToString(int Level) {
    switch (Level) {
    case 1:
        return "fatal";
    case 2:
        return "critical";
    case 3:
        return "error";
    case 4:
        return "warning";
    case 5:
        return "notice";
    case 6:
        return "information";
    case 7:
        return "debug";
    case 8:
        return "trace";
    default:
        return "none";
    }
}

int LogLevelFromSetting(const std::string &Key, const std::string &Level) {
    try {
        return Poco::Logger::parseLevel(Level);
    } catch (const Poco::InvalidArgumentException &E) {
        throw Poco::InvalidArgumentException(Key + ": " + E.message());
    }
}

std::string SanitizeToken(const std::string &Token) {
    if (Token.size() < 16)
        return "*******";
    return Token.substr(0, 4) + "****" + Token.substr(Token.size() - 4);
}

bool wgets(const std::string &URL, std::string &Response, const std::string &CAFile) {
    try {
        Poco::URI uri(URL);
        Poco::Net::HTTPSClientSession Session(uri.getHost(), uri.getPort(), MakeVerifyingClientContext(CAFile));
        Poco::Net::HTTPResponse Reply;
        std::istream *Body = HttpsGet(Session, uri.getPathAndQuery(), Reply);
        if (Body == nullptr)
            return false;
        std::string Content;
        Poco::StreamCopier::copyToString(*Body, Content);
        Response = std::move(Content);
        return true;
    } catch (...) {
    }
    return false;
}

bool wgetfile(const Poco::URI &uri, const std::string &FileName, const std::string &CAFile) {
    try {
        Poco::Net::HTTPSClientSession Session(uri.getHost(), uri.getPort(), MakeVerifyingClientContext(CAFile));
        Poco::Net::HTTPResponse Reply;
        std::istream *Body = HttpsGet(Session, uri.getPath(), Reply);
        if (Body == nullptr)
            return false;
        std::ofstream Out(FileName, std::ios::binary | std::ios::trunc);
        if (!Out)
            return false;
        Poco::StreamCopier::copyStream(*Body, Out);
        Out.close();
        return Out.good() && !Body->bad();
    } catch (...) {
    }
    return false;
}

bool SetReplyVersion(const Poco::Net::HTTPRequest &Request, Poco::Net::HTTPResponse &Response) {
    const bool Http11 = Request.getVersion() == Poco::Net::HTTPMessage::HTTP_1_1;
    Response.setVersion(Http11 ? Poco::Net::HTTPMessage::HTTP_1_1 : Poco::Net::HTTPMessage::HTTP_1_0);
    return Http11;
}

std::string RequestPath(const std::string &Target) {
    auto Plain = [](char C) { return C != '?' && C != '#' && C != '%'; };
    if (!Target.empty() && Target.front() == '/' && std::all_of(Target.begin(), Target.end(), Plain))
        return Target;
    return Poco::URI(Target).getPath();
}

// Naming takes a lock and a system call: a thread that already carries the name (the request
// path names its thread more than once per request) keeps it without either. The name set last
// through here is remembered per thread; the library's name is checked too, since a pool gives
// its threads names of its own.
void SetThreadName(const char *Name) {
    thread_local std::string Current;
    auto *T = Poco::Thread::current();
    if (Current == Name && (T == nullptr || T->getName() == Current))
        return;
    if (T != nullptr)
        T->setName(Name);
    std::string OsName(Name);
    if (OsName.size() > 15)
        OsName.resize(15);
    pthread_setname_np(pthread_self(), OsName.c_str());
    Current = Name;
}

bool NormalizeMac(std::string &Mac) {
    Mac.erase(std::remove_if(Mac.begin(), Mac.end(), [](char C) { return C == ':' || C == '-'; }), Mac.end());
    if (Mac.size() != 12 || !std::all_of(Mac.begin(), Mac.end(), IsHex))
        return false;
    Poco::toLowerInPlace(Mac);
    return true;
}

bool ValidSerialNumber(const std::string &Serial) {
    return Serial.size() <= 29 && std::all_of(Serial.begin(), Serial.end(), IsHex);
}

bool ValidUUID(const std::string &UUID) {
    if (UUID.size() > 36 || UUID.find('-') == std::string::npos)
        return false;
    return std::all_of(UUID.begin(), UUID.end(), [](char C) { return C == '-' || IsHex(C); });
}

void padTo(std::string &str, size_t num, char paddingChar) {
    if (num == 0)
        return;
    str.append(num - str.size() % num, paddingChar);
}

std::string SerialToMAC(const std::string &Serial) {
    std::string S = Serial;
    S.resize(12, '0');
    std::string R;
    for (size_t I = 0; I < 12; I += 2) {
        if (I > 0)
            R += ':';
        R.append(S, I, 2);
    }
    return R;
}

uint64_t MACToInt(const std::string &MAC) {
    uint64_t R = 0;
    for (char C : MAC) {
        if (C == ':')
            continue;
        R = (R << 4) + static_cast<uint64_t>(std::max(HexValue(C), 0));
    }
    return R;
}

std::string ToHex(const std::vector<unsigned char> &B) {
    std::string R;
    R.reserve(B.size() * 2);
    for (unsigned char C : B)
        AppendHex(R, C);
    return R;
}

std::string base64encode(const unsigned char *input, uint32_t size) {
    std::string R;
    R.reserve((static_cast<size_t>(size) + 2) / 3 * 4);
    uint32_t I = 0;
    for (; I + 2 < size; I += 3) {
        uint32_t Bits = (input[I] << 16) | (input[I + 1] << 8) | input[I + 2];
        R += kEncodeLookup[(Bits >> 18) & 0x3f];
        R += kEncodeLookup[(Bits >> 12) & 0x3f];
        R += kEncodeLookup[(Bits >> 6) & 0x3f];
        R += kEncodeLookup[Bits & 0x3f];
    }
    const uint32_t Rest = size - I;
    if (Rest > 0) {
        uint32_t Bits = input[I] << 16;
        if (Rest == 2)
            Bits |= input[I + 1] << 8;
        R += kEncodeLookup[(Bits >> 18) & 0x3f];
        R += kEncodeLookup[(Bits >> 12) & 0x3f];
        R += Rest == 2 ? kEncodeLookup[(Bits >> 6) & 0x3f] : kPadCharacter;
        R += kPadCharacter;
    }
    return R;
}

std::vector<unsigned char> base64decode(const std::string &input) {
    std::vector<unsigned char> R;
    if (const char *Error = Base64DecodeInto(input, R); Error != nullptr)
        throw std::runtime_error(Error);
    return R;
}

bool ParseTime(const std::string &Time, int &Hours, int &Minutes, int &Seconds) {
    Hours = Minutes = Seconds = 0;
    auto Pieces = SplitTrimmed(Time, ':');
    if (Pieces.empty() || Pieces.size() > 3)
        return false;
    Hours = LeadingInt(Pieces[0]);
    if (Pieces.size() > 1)
        Minutes = LeadingInt(Pieces[1]);
    if (Pieces.size() > 2)
        Seconds = LeadingInt(Pieces[2]);
    return true;
}

bool ParseDate(const std::string &Time, int &Year, int &Month, int &Day) {
    Year = Month = Day = 0;
    auto Pieces = SplitTrimmed(Time, '-');
    if (Pieces.size() != 3)
        return false;
    Year = LeadingInt(Pieces[0]);
    Month = LeadingInt(Pieces[1]);
    Day = LeadingInt(Pieces[2]);
    return true;
}

bool CompareTime(int H1, int H2, int M1, int M2, int S1, int S2) {
    if (H1 != H2)
        return H1 < H2;
    if (M1 != M2)
        return M1 < M2;
    return S1 <= S2;
}

uint64_t SerialNumberToInt(const std::string &S) { return std::stoull(S, nullptr, 16); }

std::string IntToSerialNumber(uint64_t S) {
    std::string R(12, '0');
    for (int I = 11; I >= 0; --I, S >>= 4)
        R[I] = kHexDigits[S & 0x0f];
    return R;
}

bool SerialNumberMatch(const std::string &S1, const std::string &S2, int Bits) {
    // Shifting a 64-bit value by 64 or more, or by a negative count, is undefined.
    if (Bits < 0 || Bits > 63)
        return false;
    return (SerialNumberToInt(S1) >> Bits) == (SerialNumberToInt(S2) >> Bits);
}

uint64_t SerialNumberToOUI(const std::string &S) {
    uint64_t R = 0;
    int Digits = 0;
    for (char C : S) {
        if (Digits == 6)
            break;
        int V = HexValue(C);
        if (V < 0)
            continue;
        R = (R << 4) + static_cast<uint64_t>(V);
        ++Digits;
    }
    return R;
}

// On the bounded engine: the address may come from outside and be of any length.
bool ValidEMailAddress(const std::string &email) {
    static const BoundedRegex Pattern(R"([_a-z0-9-]+(\.[_a-z0-9-]+)*(\+[a-z0-9-]+)?@[a-z0-9-]+(\.[a-z0-9-]+)*)");
    return Pattern.FullMatch(email) == BoundedRegex::Outcome::Match;
}

std::string LoadFile(const Poco::File &F) {
    std::ifstream In(F.path(), std::ios::binary);
    if (!In)
        return {};
    std::ostringstream Content;
    Content << In.rdbuf();
    return In.bad() ? std::string{} : Content.str();
}

void ReplaceVariables(std::string &Content, const Types::StringPairVec &P) {
    for (const auto &[Name, Value] : P) {
        const std::string Placeholder = "${" + Name + "}";
        // Searching on after each inserted value keeps a value that holds its own
        // placeholder from being expanded again and again.
        size_t Pos = 0;
        while ((Pos = Content.find(Placeholder, Pos)) != std::string::npos) {
            Content.replace(Pos, Placeholder.size(), Value);
            Pos += Value.size();
        }
    }
}

MediaTypeEncoding FindMediaType(const Poco::File &F) {
    static const std::pair<const char *, MediaTypeEncoding> Types[] = {
        {"png", {MediaTypeEncodings::BINARY, "image/png"}},
        {"gif", {MediaTypeEncodings::BINARY, "image/gif"}},
        {"jpeg", {MediaTypeEncodings::BINARY, "image/jpeg"}},
        {"jpg", {MediaTypeEncodings::BINARY, "image/jpeg"}},
        {"svg", {MediaTypeEncodings::PLAIN, "image/svg+xml"}},
        {"svgz", {MediaTypeEncodings::PLAIN, "image/svg+xml"}},
        {"html", {MediaTypeEncodings::PLAIN, "text/html"}},
        {"css", {MediaTypeEncodings::PLAIN, "text/css"}},
        {"js", {MediaTypeEncodings::PLAIN, "application/javascript"}},
    };
    const std::string Extension = Poco::Path(F.path()).getExtension();
    for (const auto &[Ext, Type] : Types)
        if (Extension == Ext)
            return Type;
    return {MediaTypeEncodings::BINARY, "application/octet-stream"};
}

std::string BinaryFileToHexString(const Poco::File &F) {
    std::ifstream In(F.path(), std::ios::binary);
    if (!In)
        return {};
    std::string R;
    uint64_t Count = 0;
    char C;
    while (In.get(C)) {
        if (Count > 0)
            R += ", ";
        if (Count % 32 == 0)
            R += "\r\n";
        R += "0x";
        AppendHex(R, static_cast<unsigned char>(C));
        ++Count;
    }
    return R;
}

std::string SecondsToNiceText(uint64_t Seconds) {
    const uint64_t Days = Seconds / 86400;
    const uint64_t Hours = (Seconds % 86400) / 3600;
    const uint64_t Minutes = (Seconds % 3600) / 60;
    return std::to_string(Days) + " days, " + std::to_string(Hours) + ":" + std::to_string(Minutes) + ":" +
           std::to_string(Seconds % 60);
}

bool ExtractBase64CompressedData(const std::string &CompressedData, std::string &UnCompressedData,
                                 uint64_t compress_sz) {
    // Undecodable input is not reported here: inflating what decoded decides.
    std::vector<unsigned char> Compressed;
    Base64DecodeInto(CompressedData, Compressed);

    uint64_t Factor = 20;
    uint64_t Size = compress_sz != 0 ? compress_sz + 5000 : Compressed.size() * Factor;
    try {
        while (true) {
            std::vector<unsigned char> Buffer(Size);
            uLongf OutSize = static_cast<uLongf>(Size);
            int Result =
                uncompress(Buffer.data(), &OutSize, Compressed.data(), static_cast<uLong>(Compressed.size()));
            if (Result == Z_OK) {
                auto End = std::find(Buffer.begin(), Buffer.begin() + OutSize, 0);
                UnCompressedData.assign(Buffer.begin(), End);
                return true;
            }
            if (Result != Z_BUF_ERROR || Factor >= 300)
                return false;
            Factor += 10;
            Size = Compressed.size() * Factor;
        }
    } catch (const std::bad_alloc &) {
        // An announced size far beyond what memory holds.
    } catch (const std::length_error &) {
    }
    return false;
}

bool IsAlphaNumeric(const std::string &s) {
    return std::all_of(s.begin(), s.end(),
                       [](char C) { return std::isalnum(static_cast<unsigned char>(C)) != 0; });
}

bool ValidateURI(const std::string &uri) {
    try {
        Poco::URI u(uri);
        return true;
    } catch (...) {
    }
    return false;
}

void BindAndListen(Poco::Net::ServerSocket &Socket, const Poco::Net::SocketAddress &Address, int Backlog) {
    Socket.bind(Address, true, false);
    Socket.listen(Backlog);
}

bool PemKeyIsEncrypted(const std::string &KeyFile) {
    std::ifstream In(KeyFile);
    for (std::string Line; std::getline(In, Line);)
        if (Line.rfind("-----BEGIN ENCRYPTED PRIVATE KEY", 0) == 0 ||
            Line.rfind("Proc-Type: 4,ENCRYPTED", 0) == 0)
            return true;
    return false;
}

namespace {

// The TLS library's password callback: the configured password, or none (0), never a prompt.
int GivePassword(char *Buffer, int Size, int, void *Source) {
    const auto Password = (*static_cast<const std::function<std::string()> *>(Source))();
    if (Password.empty() || Password.size() > static_cast<size_t>(Size))
        return 0;
    std::memcpy(Buffer, Password.data(), Password.size());
    return static_cast<int>(Password.size());
}

} // namespace

Poco::Crypto::EVPPKey LoadPemPrivateKey(const std::string &KeyFile,
                                        const std::function<std::string()> &Password,
                                        const std::string &PasswordKey) {
    std::unique_ptr<BIO, decltype(&BIO_free)> In(BIO_new_file(KeyFile.c_str(), "r"), &BIO_free);
    if (!In) {
        ERR_clear_error();
        throw Poco::Crypto::CryptoException("Cannot open private key file", KeyFile);
    }
    EVP_PKEY *Key = PEM_read_bio_PrivateKey(In.get(), nullptr, &GivePassword,
                                            const_cast<std::function<std::string()> *>(&Password));
    if (Key == nullptr) {
        ERR_clear_error();
        throw Poco::Crypto::CryptoException(
            "Cannot load private key",
            PemKeyIsEncrypted(KeyFile)
                ? fmt::format("{} (the key is encrypted: {} may be wrong or missing)", KeyFile, PasswordKey)
                : KeyFile);
    }
    Poco::Crypto::EVPPKey Result(Key);
    EVP_PKEY_free(Key);
    return Result;
}

std::string WriteFileText(const std::string &Path, const std::string &Text, bool Append, unsigned Mode,
                          bool ForceMode) {
    int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (Append ? O_APPEND : O_TRUNC),
                    static_cast<mode_t>(Mode));
    if (Fd < 0)
        return std::strerror(errno);
    int Error = 0;
    if (ForceMode && ::fchmod(Fd, static_cast<mode_t>(Mode)) != 0)
        Error = errno;
    for (size_t Done = 0; Error == 0 && Done < Text.size();) {
        errno = 0;
        auto N = ::write(Fd, Text.data() + Done, Text.size() - Done);
        if (N > 0)
            Done += static_cast<size_t>(N);
        else if (errno != EINTR)
            Error = errno != 0 ? errno : ENOSPC; // nothing written and no reason: the disk is full
    }
    if (::close(Fd) != 0 && Error == 0)
        Error = errno;
    return Error == 0 ? std::string() : std::strerror(Error);
}

FileSnapshot::FileSnapshot(std::string Path) : Path_(std::move(Path)) {
    struct stat S {};
    if (::stat(Path_.c_str(), &S) != 0)
        return;
    Existed_ = true;
    Regular_ = S_ISREG(S.st_mode);
    Mode_ = S.st_mode & 07777;
    if (Regular_)
        Content_ = LoadFile(Poco::File(Path_));
}

std::string FileSnapshot::Restore() const {
    if (!Existed_) {
        if (::unlink(Path_.c_str()) != 0 && errno != ENOENT)
            return std::strerror(errno);
        return {};
    }
    if (!Regular_)
        return {};
    return WriteFileText(Path_, Content_, false, Mode_, true);
}

} // namespace Tarvelo::Utils
