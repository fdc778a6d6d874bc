#pragma once

// Helpers shared by the test programs: temporary directories, properties files,
// the real daemon as a child process, free loopback ports and test certificates.

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

#include "Poco/Net/Context.h"

namespace zutest {

// Asks Predicate every 50 ms until it holds (true) or Timeout has passed (false). It is
// asked at least once, and once more at the end of the time-out.
bool Eventually(const std::function<bool()> &Predicate,
                std::chrono::milliseconds Timeout = std::chrono::seconds(20));

// A fresh directory under /tmp, removed with everything in it on destruction.
class TempDir {
  public:
    explicit TempDir(const std::string &Prefix = "zu_test");
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    [[nodiscard]] const std::string &Path() const { return Path_; }
    [[nodiscard]] std::string operator/(const std::string &Name) const { return Path_ + "/" + Name; }

  private:
    std::string Path_;
};

void WriteFile(const std::string &Path, const std::string &Content);
std::string ReadFile(const std::string &Path);
bool FileExists(const std::string &Path);

// A TCP port on 127.0.0.1 that nothing listens on right now.
int FreePort();

// Properties as key/value pairs, written as a "zu_greeter.properties" file.
using Properties = std::map<std::string, std::string>;
// The smallest configuration the daemon starts on: data directory under Dir,
// console logs, bus off, both REST servers on plain HTTP on free ports.
Properties BaseProperties(const std::string &Dir);
void WriteProperties(const std::string &Path, const Properties &P);

// Runs a shell command; returns its exit status and what it printed (stdout and stderr).
struct CommandResult {
    int ExitCode = -1;
    std::string Output;
};
CommandResult RunCommand(const std::string &Command);

// Certificates made with the openssl command: a root CA, a server certificate for
// localhost/127.0.0.1 signed by it, its key, and the same key encrypted with Password.
struct TestCertificates {
    std::string Dir, CA, CAKey, Cert, Key, EncryptedKey, Password;
};
TestCertificates MakeTestCertificates(const std::string &Dir, const std::string &Password = "secret");

// A certificate for the key and names of Certs.Cert, signed by Certs.CA and valid from
// Start to End (times as 20200101000000Z), written to Certs.Dir/Name; returns its path.
std::string MakeCertificateValidBetween(const TestCertificates &Certs, const std::string &Name,
                                        const std::string &Start, const std::string &End);

// Turns API security on and gives both REST servers these certificates.
void UseTls(Properties &P, const TestCertificates &Certs);

// The real zu_greeter binary as a child process; stdout and stderr go to files.
class DaemonProcess {
  public:
    DaemonProcess() = default;
    ~DaemonProcess();
    DaemonProcess(const DaemonProcess &) = delete;
    DaemonProcess &operator=(const DaemonProcess &) = delete;

    // Starts the daemon with these arguments and extra environment variables
    // (a value of "\x01unset" removes the variable). OutputDir holds the captures.
    void Start(const std::vector<std::string> &Args, const std::map<std::string, std::string> &Env,
               const std::string &OutputDir, const std::string &WorkDir = "");
    // The same, as when started from a terminal: the daemon gets a pseudo-terminal as its
    // controlling terminal and standard input (standard output and error still go to files).
    void StartOnTerminal(const std::vector<std::string> &Args, const std::map<std::string, std::string> &Env,
                         const std::string &OutputDir);
    // What the daemon wrote to its terminal so far (a password prompt, say).
    [[nodiscard]] std::string Terminal();
    // Waits until the combined output contains Text; false on time-out or exit.
    bool WaitForOutput(const std::string &Text,
                       std::chrono::milliseconds Timeout = std::chrono::seconds(20)) const;
    // Waits for the process to end; returns its exit code, or -1 on time-out.
    int Wait(std::chrono::milliseconds Timeout = std::chrono::seconds(30));
    // Sends SIGTERM and waits; returns the exit code.
    int Terminate(std::chrono::milliseconds Timeout = std::chrono::seconds(30));
    [[nodiscard]] bool Running();
    [[nodiscard]] pid_t Pid() const { return Pid_; }
    [[nodiscard]] std::string Stdout() const;
    [[nodiscard]] std::string Stderr() const;
    [[nodiscard]] std::string Output() const { return Stdout() + Stderr(); }

  private:
    void Launch(const std::vector<std::string> &Args, const std::map<std::string, std::string> &Env,
                const std::string &OutputDir, const std::string &WorkDir, bool OnTerminal);

    pid_t Pid_ = -1;
    int ExitCode_ = -1;
    int TerminalFd_ = -1; // the terminal's other end, held open for the life of the process
    std::string OutFile_, ErrFile_, TerminalText_;
};

// The environment that makes the daemon read Dir/zu_greeter.properties and use Dir as its root.
std::map<std::string, std::string> ConfigAndRootEnv(const std::string &Dir);

// Runs the daemon to completion (for --version, bad configurations and the like).
struct DaemonRun {
    int ExitCode = -1;
    std::string Stdout, Stderr;
};
DaemonRun RunDaemon(const std::vector<std::string> &Args, const std::map<std::string, std::string> &Env,
                    const std::string &OutputDir, std::chrono::milliseconds Timeout = std::chrono::seconds(30));

// Plain HTTP request to 127.0.0.1; returns status (0 when nothing answered) and body.
struct HttpReply {
    int Status = 0;
    std::string Body;
    std::map<std::string, std::string> Headers;
};
HttpReply HttpRequest(const std::string &Method, int Port, const std::string &Path,
                      const std::map<std::string, std::string> &Headers = {}, const std::string &Body = "");

// Waits until something answers HTTP on 127.0.0.1:Port (any status); false on time-out.
bool WaitForHttp(int Port, std::chrono::milliseconds Timeout = std::chrono::seconds(20));

// The same over HTTPS to 127.0.0.1, trusting only the CA in CAFile; an optional
// client certificate and key are presented when given.
HttpReply HttpsRequest(const std::string &CAFile, const std::string &Method, int Port, const std::string &Path,
                       const std::map<std::string, std::string> &Headers = {}, const std::string &Body = "",
                       const std::string &ClientCert = "", const std::string &ClientKey = "");

// A client TLS context that trusts only the CA in CAFile, optionally with a client certificate.
Poco::Net::Context::Ptr TrustingClientContext(const std::string &CAFile, const std::string &ClientCert = "",
                                              const std::string &ClientKey = "");

// The operating-system names of the threads of a process.
std::vector<std::string> ThreadNames(pid_t Pid);

// Lines of Text that contain Needle, in order.
std::vector<std::string> LinesContaining(const std::string &Text, const std::string &Needle);

} // namespace zutest
