#pragma once

// Shared set-up of the auth tests: the in-process application trusting a test CA
// for its calls to peers, and peers registered through service events.

#include <string>

#include "FakeSecurityService.h"
#include "InProcessApp.h"
#include "ProcessLogCapture.h"
#include "TestSupport.h"
#include "framework/MicroService.h"
#include "framework/MicroServiceFuncs.h"

namespace authtest {

inline const zutest::TempDir &TrustedCertsDir() {
    static zutest::TempDir Dir("zu_auth_certs");
    return Dir;
}

// The application trusts the CA file in TrustedCertsDir(); it is made by the first
// test that calls TrustedCerts(), so that plain-HTTP tests do without it.
inline Tarvelo::MicroService &App() {
    return zutest::InProcessApp({{"openSSL.client.caConfig", TrustedCertsDir() / "ca.pem"}});
}

// Certificates for localhost/127.0.0.1 signed by the CA that the application trusts.
inline const zutest::TestCertificates &TrustedCerts() {
    static auto Certs = zutest::MakeTestCertificates(TrustedCertsDir().Path());
    return Certs;
}

// A peer in the registry for the lifetime of this object (announced by a join,
// withdrawn by a leave).
class RegisteredPeer {
  public:
    RegisteredPeer(std::string Type, std::string PrivateEndPoint, std::string Key, uint64_t Id = 5000)
        : Type_(std::move(Type)), EndPoint_(std::move(PrivateEndPoint)), Key_(std::move(Key)), Id_(Id) {
        App().BusMessageReceived("", zutest::ServiceEventMessage("join", Type_, EndPoint_, Key_, Id_));
    }
    ~RegisteredPeer() {
        App().BusMessageReceived("", zutest::ServiceEventMessage("leave", Type_, EndPoint_, Key_, Id_));
    }
    RegisteredPeer(const RegisteredPeer &) = delete;
    RegisteredPeer &operator=(const RegisteredPeer &) = delete;

  private:
    std::string Type_, EndPoint_, Key_;
    uint64_t Id_;
};

} // namespace authtest
