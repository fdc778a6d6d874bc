#include "TestSupport.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Poco/DirectoryIterator.h"
#include "Poco/File.h"
#include "Poco/Net/AcceptCertificateHandler.h"
#include "Poco/Net/Context.h"
#include "Poco/Net/HTTPClientSession.h"
#include "Poco/Net/HTTPRequest.h"
#include "Poco/Net/HTTPResponse.h"
#include "Poco/Net/HTTPSClientSession.h"
#include "Poco/Net/RejectCertificateHandler.h"
#include "Poco/StreamCopier.h"

namespace zutest {

bool Eventually(const std::function<bool()> &Predicate, std::chrono::milliseconds Timeout) {
    const auto End = std::chrono::steady_clock::now() + Timeout;
    for (;;) {
        if (Predicate())
            return true;
        auto Left = End - std::chrono::steady_clock::now();
        if (Left <= std::chrono::steady_clock::duration::zero())
            return false;
        // The last sleep is cut to the time left, so the final question falls at the end of the
        // time-out: with 120 ms Predicate is asked at about 0, 50, 100 and 120 ms.
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(Left, std::chrono::milliseconds(50)));
    }
}

TempDir::TempDir(const std::string &Prefix) {
    std::string Template = "/tmp/" + Prefix + "_XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated buffer.
    std::vector<char> Buf(Template.begin(), Template.end());
    Buf.push_back('\0');
    if (mkdtemp(Buf.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    Path_ = Buf.data();
}

TempDir::~TempDir() {
    // An exception leaving a destructor would end the test program, so a directory that cannot be
    // removed is left behind.
    try {
        Poco::File(Path_).remove(true);
    } catch (...) {
    }
}

void WriteFile(const std::string &Path, const std::string &Content) {
    std::ofstream O(Path, std::ios::binary | std::ios::trunc);
    O << Content;
}

// A file that cannot be opened reads as an empty string. DaemonProcess::Output relies on this
// while the child has not yet created its files.
std::string ReadFile(const std::string &Path) {
    std::ifstream I(Path, std::ios::binary);
    std::stringstream S;
    S << I.rdbuf();
    return S.str();
}

bool FileExists(const std::string &Path) { return access(Path.c_str(), F_OK) == 0; }

// Ports come from below the kernel's ephemeral range (32768 and up here), so that the
// local ends of the many client connections the tests open cannot take a port between
// the moment it is handed out and the moment a daemon binds it.
int FreePort() {
    static std::mutex Mutex;
    // Ports already handed out by this process. A port stays free until its daemon binds it, so
    // the bind test below could otherwise give the same one to two callers.
    static std::set<int> Given;
    static std::mt19937 Random{std::random_device{}()};
    std::lock_guard G(Mutex);
    std::uniform_int_distribution<int> Pick(20000, 32000);
    for (;;) {
        int Port = Pick(Random);
        if (Given.count(Port) != 0)
            continue;
        int S = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in A{};
        A.sin_family = AF_INET;
        // Binding to every local address also rules out a port that is in use on just one of them.
        A.sin_addr.s_addr = htonl(INADDR_ANY);
        A.sin_port = htons(static_cast<uint16_t>(Port));
        bool Free = bind(S, reinterpret_cast<sockaddr *>(&A), sizeof(A)) == 0;
        close(S);
        if (Free) {
            Given.insert(Port);
            return Port;
        }
    }
}

// The two FreePort calls cannot return the same port, so the two servers do not collide. UseTls
// changes entries set here, so it has to be applied to the finished map.
Properties BaseProperties(const std::string &Dir) {
    Properties P;
    P["tarvelo.system.data"] = Dir + "/data";
    P["tarvelo.system.uri.private"] = "https://localhost:17001";
    P["tarvelo.system.uri.public"] = "https://localhost:16001";
    P["tarvelo.system.uri.ui"] = "https://localhost";
    P["tarvelo.security.restapi.disable"] = "true";
    P["tarvelo.restapi.host.0.address"] = "127.0.0.1";
    P["tarvelo.restapi.host.0.port"] = std::to_string(FreePort());
    P["tarvelo.internal.restapi.host.0.address"] = "127.0.0.1";
    P["tarvelo.internal.restapi.host.0.port"] = std::to_string(FreePort());
    P["tarvelo.kafka.enable"] = "false";
    P["storage.type"] = "sqlite";
    P["logging.type"] = "console";
    P["logging.asynch"] = "false";
    P["logging.level"] = "debug";
    return P;
}

// Keys come out in sorted order, because Properties is a std::map. Values are written as they are,
// without escaping.
void WriteProperties(const std::string &Path, const Properties &P) {
    std::ostringstream O;
    for (const auto &[K, V] : P)
        O << K << " = " << V << "\n";
    WriteFile(Path, O.str());
}

CommandResult RunCommand(const std::string &Command) {
    CommandResult R;
    std::string Full = Command + " 2>&1";
    FILE *F = popen(Full.c_str(), "r");
    if (F == nullptr)
        return R;
    char Buf[4096];
    size_t N;
    // Read to the end of the pipe before pclose, which waits for the command: a command with much
    // output would otherwise block on a full pipe.
    while ((N = fread(Buf, 1, sizeof(Buf), F)) > 0)
        R.Output.append(Buf, N);
    int Status = pclose(F);
    // A shell ended by a signal has no exit status and gives -1, the same as a failed popen.
    R.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    return R;
}

TestCertificates MakeTestCertificates(const std::string &Dir, const std::string &Password) {
    TestCertificates C;
    C.Dir = Dir;
    C.CA = Dir + "/ca.pem";
    C.CAKey = Dir + "/ca.key";
    C.Cert = Dir + "/server.pem";
    C.Key = Dir + "/server.key";
    C.EncryptedKey = Dir + "/server-enc.key";
    C.Password = Password;
    // The steps are joined by "&&", so the first failure ends the script and becomes its exit
    // code. The cd comes first because the file names after it are relative; Dir must exist
    // already. The subjectAltName entries let clients that check the host name accept both
    // localhost and 127.0.0.1.
    std::string Script =
        "cd '" + Dir +
        "' && "
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
        "-subj '/CN=Test Root CA' && "
        "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj '/CN=localhost' && "
        "printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\nextendedKeyUsage=serverAuth\\n' > san.ext && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem "
        "-days 2 -extfile san.ext && "
        "openssl rsa -in server.key -aes256 -passout pass:" +
        Password + " -out server-enc.key -traditional";
    auto R = RunCommand(Script);
    if (R.ExitCode != 0)
        throw std::runtime_error("openssl failed: " + R.Output);
    return C;
}

std::string MakeCertificateValidBetween(const TestCertificates &Certs, const std::string &Name,
                                        const std::string &Start, const std::string &End) {
    // The signing tool that takes any validity dates needs a small database of its own.
    const auto Db = Name + ".db";
    auto R = RunCommand("cd '" + Certs.Dir + "' && mkdir -p '" + Db + "' && touch '" + Db +
                        "/index.txt' && echo 01 > '" + Db +
                        "/serial' && printf '[ca]\\ndefault_ca=d\\n[d]\\ndatabase=" + Db +
                        "/index.txt\\nnew_certs_dir=" + Db + "\\nserial=" + Db +
                        "/serial\\ndefault_md=sha256\\npolicy=p\\nunique_subject=no\\ncopy_extensions=copy\\n"
                        "[p]\\ncommonName=supplied\\n' > '" +
                        Db + "/ca.cnf' && openssl ca -batch -config '" + Db +
                        "/ca.cnf' -cert ca.pem -keyfile ca.key -in server.csr -out '" + Name +
                        "' -startdate " + Start + " -enddate " + End + " -notext");
    if (R.ExitCode != 0)
        throw std::runtime_error("openssl failed: " + R.Output);
    return Certs.Dir + "/" + Name;
}

DaemonProcess::~DaemonProcess() {
    if (Pid_ > 0 && Running()) {
        kill(Pid_, SIGKILL);
        int Status;
        waitpid(Pid_, &Status, 0);
    }
    if (TerminalFd_ >= 0)
        close(TerminalFd_);
}

void DaemonProcess::Start(const std::vector<std::string> &Args, const std::map<std::string, std::string> &Env,
                          const std::string &OutputDir, const std::string &WorkDir) {
    Launch(Args, Env, OutputDir, WorkDir, false);
}

void DaemonProcess::StartOnTerminal(const std::vector<std::string> &Args,
                                    const std::map<std::string, std::string> &Env,
                                    const std::string &OutputDir) {
    Launch(Args, Env, OutputDir, "", true);
}

std::string DaemonProcess::Terminal() {
    char Buf[4096];
    for (ssize_t N; TerminalFd_ >= 0 && (N = read(TerminalFd_, Buf, sizeof Buf)) > 0;)
        TerminalText_.append(Buf, static_cast<size_t>(N));
    return TerminalText_;
}

void DaemonProcess::Launch(const std::vector<std::string> &Args, const std::map<std::string, std::string> &Env,
                           const std::string &OutputDir, const std::string &WorkDir, bool OnTerminal) {
    static int Counter = 0;
    ++Counter;
    OutFile_ = OutputDir + "/daemon" + std::to_string(Counter) + ".out";
    ErrFile_ = OutputDir + "/daemon" + std::to_string(Counter) + ".err";
    ExitCode_ = -1;
    std::string TerminalName;
    if (OnTerminal) {
        TerminalFd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (TerminalFd_ < 0 || grantpt(TerminalFd_) != 0 || unlockpt(TerminalFd_) != 0)
            throw std::runtime_error(std::string("no pseudo-terminal: ") + std::strerror(errno));
        TerminalName = ptsname(TerminalFd_);
        fcntl(TerminalFd_, F_SETFL, fcntl(TerminalFd_, F_GETFL) | O_NONBLOCK);
    }
    Pid_ = fork();
    if (Pid_ == 0) {
        int Out = open(OutFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int Err = open(ErrFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int In = -1;
        if (OnTerminal) {
            // A new session whose controlling terminal is the pseudo-terminal: /dev/tty is then it.
            setsid();
            In = open(TerminalName.c_str(), O_RDWR);
            if (In < 0 || ioctl(In, TIOCSCTTY, 0) != 0)
                _exit(126);
        } else {
            In = open("/dev/null", O_RDONLY);
        }
        dup2(In, 0);
        dup2(Out, 1);
        dup2(Err, 2);
        for (const auto &[K, V] : Env) {
            if (V == "\x01unset")
                unsetenv(K.c_str());
            else
                setenv(K.c_str(), V.c_str(), 1);
        }
        if (!WorkDir.empty() && chdir(WorkDir.c_str()) != 0)
            _exit(127);
        std::vector<char *> Argv;
        std::string Bin = ZU_GREETER_BINARY;
        Argv.push_back(Bin.data());
        std::vector<std::string> Copy = Args;
        for (auto &A : Copy)
            Argv.push_back(A.data());
        Argv.push_back(nullptr);
        execv(Bin.c_str(), Argv.data());
        _exit(127);
    }
}

bool DaemonProcess::WaitForOutput(const std::string &Text, std::chrono::milliseconds Timeout) const {
    auto *Self = const_cast<DaemonProcess *>(this);
    bool Ended = false;
    bool Found = Eventually(
        [&] {
            // The output is looked at before the child's state, so text that is already there
            // counts even if the child has ended since.
            if (Output().find(Text) != std::string::npos)
                return true;
            int Status;
            if (waitpid(Pid_, &Status, WNOHANG) == Pid_) {
                // A death by signal is reported as in a shell: SIGKILL, signal 9, gives 137.
                Self->ExitCode_ = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
                // The negative value marks the child as collected. Running then answers false, and
                // neither Terminate nor the destructor signals a process number that the system
                // may have given to another process.
                Self->Pid_ = -Pid_;
                Ended = true;
            }
            return Ended;
        },
        Timeout);
    // Eventually also returns true when the child ended. Output is read once more, because the
    // text may have been written between the last look and the end.
    return Found && Output().find(Text) != std::string::npos;
}
// More than a query: the call that finds the child ended also collects it and stores ExitCode_.
// That can happen only once per child, so later calls rely on the negated Pid_.
bool DaemonProcess::Running() {
    if (Pid_ <= 0)
        return false;
    int Status;
    pid_t R = waitpid(Pid_, &Status, WNOHANG);
    if (R == Pid_) {
        ExitCode_ = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
        Pid_ = -Pid_;
        return false;
    }
    return true;
}

// After a time-out the child keeps running, and Wait can be called again.
int DaemonProcess::Wait(std::chrono::milliseconds Timeout) {
    return Eventually([this] { return !Running(); }, Timeout) ? ExitCode_ : -1;
}

int DaemonProcess::Terminate(std::chrono::milliseconds Timeout) {
    // A child that has already ended gets no signal, and Wait returns its stored code. One that
    // dies of SIGTERM itself, without handling it, gives 128 + 15 = 143.
    if (Running())
        kill(Pid_, SIGTERM);
    return Wait(Timeout);
}

std::string DaemonProcess::Stdout() const { return ReadFile(OutFile_); }
std::string DaemonProcess::Stderr() const { return ReadFile(ErrFile_); }

std::map<std::string, std::string> ConfigAndRootEnv(const std::string &Dir) {
    return {{"ZUGREETER_CONFIG", Dir}, {"ZUGREETER_ROOT", Dir}};
}

DaemonRun RunDaemon(const std::vector<std::string> &Args, const std::map<std::string, std::string> &Env,
                    const std::string &OutputDir, std::chrono::milliseconds Timeout) {
    DaemonProcess P;
    P.Start(Args, Env, OutputDir);
    DaemonRun R;
    // On a time-out the code is -1 and the output so far is still returned; the destructor of P
    // then kills the child.
    R.ExitCode = P.Wait(Timeout);
    R.Stdout = P.Stdout();
    R.Stderr = P.Stderr();
    return R;
}

namespace {
HttpReply Exchange(Poco::Net::HTTPClientSession &S, const std::string &Method, const std::string &Path,
                   const std::map<std::string, std::string> &Headers, const std::string &Body) {
    HttpReply R;
    try {
        S.setTimeout(Poco::Timespan(10, 0));
        // An HTTP/1.1 client that keeps its connection, as browsers and peers do.
        S.setKeepAlive(true);
        Poco::Net::HTTPRequest Req(Method, Path, Poco::Net::HTTPMessage::HTTP_1_1);
        for (const auto &[K, V] : Headers)
            Req.set(K, V);
        if (!Body.empty()) {
            // The length has to be set before sendRequest, which writes the head; the body follows
            // through the stream it returns.
            Req.setContentLength(static_cast<std::streamsize>(Body.size()));
            S.sendRequest(Req) << Body;
        } else {
            S.sendRequest(Req);
        }
        Poco::Net::HTTPResponse Resp;
        auto &In = S.receiveResponse(Resp);
        Poco::StreamCopier::copyToString(In, R.Body);
        R.Status = Resp.getStatus();
        for (const auto &[K, V] : Resp)
            R.Headers[K] = V;
    } catch (...) {
        // Whatever fails, from connecting to reading the body, ends as status 0. Body may then
        // hold nothing of use, so callers test Status first.
        R.Status = 0;
    }
    return R;
}
} // namespace

HttpReply HttpRequest(const std::string &Method, int Port, const std::string &Path,
                      const std::map<std::string, std::string> &Headers, const std::string &Body) {
    // Each call has a session of its own, so the connection closes on return even though the
    // request asks to keep it.
    Poco::Net::HTTPClientSession S("127.0.0.1", static_cast<Poco::UInt16>(Port));
    return Exchange(S, Method, Path, Headers, Body);
}

// Timeout is checked between tries and does not cut one short: a server that accepts but stays
// silent holds a try for the 10 s socket time-out in Exchange.
bool WaitForHttp(int Port, std::chrono::milliseconds Timeout) {
    return Eventually([Port] { return HttpRequest("GET", Port, "/").Status != 0; }, Timeout);
}

HttpReply HttpsRequest(const std::string &CAFile, const std::string &Method, int Port,
                       const std::string &Path, const std::map<std::string, std::string> &Headers,
                       const std::string &Body, const std::string &ClientCert, const std::string &ClientKey) {
    // Covers the making of the context as well, so an unreadable certificate file gives status 0
    // like a refused connection.
    try {
        Poco::Net::HTTPSClientSession S("localhost", static_cast<Poco::UInt16>(Port),
                                        TrustingClientContext(CAFile, ClientCert, ClientKey));
        return Exchange(S, Method, Path, Headers, Body);
    } catch (...) {
        return HttpReply{};
    }
}

Poco::Net::Context::Ptr TrustingClientContext(const std::string &CAFile, const std::string &ClientCert,
                                              const std::string &ClientKey) {
    Poco::Net::Context::Ptr Ctx =
        new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, ClientKey, ClientCert, CAFile,
                               Poco::Net::Context::VERIFY_STRICT, 9, false);
    // The context has its own handler, so a certificate that fails the check is refused whatever
    // handler the rest of the process uses.
    Ctx->setInvalidCertificateHandler(new Poco::Net::RejectCertificateHandler(false));
    return Ctx;
}

void UseTls(Properties &P, const TestCertificates &Certs) {
    P["tarvelo.security.restapi.disable"] = "false";
    for (const std::string Prefix : {"tarvelo.restapi.host.0.", "tarvelo.internal.restapi.host.0."}) {
        P[Prefix + "cert"] = Certs.Cert;
        P[Prefix + "key"] = Certs.Key;
        P[Prefix + "rootca"] = Certs.CA;
    }
}

// A thread that ends during the walk can give an empty name, and an error ends the walk with the
// names found so far. Linux keeps at most 15 characters of a thread name, so longer ones appear
// cut.
std::vector<std::string> ThreadNames(pid_t Pid) {
    std::vector<std::string> Names;
    try {
        for (Poco::DirectoryIterator It("/proc/" + std::to_string(Pid) + "/task"), End; It != End; ++It) {
            auto Name = ReadFile(It.path().toString() + "/comm");
            while (!Name.empty() && Name.back() == '\n')
                Name.pop_back();
            Names.push_back(Name);
        }
    } catch (...) {
    }
    return Names;
}

std::vector<std::string> LinesContaining(const std::string &Text, const std::string &Needle) {
    std::vector<std::string> R;
    std::istringstream I(Text);
    std::string L;
    // getline drops the line feed, and a last line without one still counts.
    while (std::getline(I, L))
        if (L.find(Needle) != std::string::npos)
            R.push_back(L);
    return R;
}

} // namespace zutest
