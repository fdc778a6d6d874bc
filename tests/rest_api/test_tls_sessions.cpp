// TLS session resumption on the daemon's REST server, whose session cache is bounded:
// a client that reconnects with its session resumes it, under TLS 1.2 (session ids) and
// TLS 1.3 (tickets that refer to the server's cache).

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "TestSupport.h"

using namespace zutest;

namespace {

TEST(TlsSessions, ReconnectingClientsResumeTheirSession) {
    TempDir Dir("zu_tls_sessions");
    auto Props = BaseProperties(Dir.Path());
    const auto Certs = MakeTestCertificates(Dir.Path());
    UseTls(Props, Certs);
    const int Port = std::stoi(Props["tarvelo.restapi.host.0.port"]);
    WriteProperties(Dir / "zu_greeter.properties", Props);
    DaemonProcess Daemon;
    Daemon.Start({}, ConfigAndRootEnv(Dir.Path()), Dir.Path());
    ASSERT_TRUE(Daemon.WaitForOutput("System ID set to")) << Daemon.Output();
    ASSERT_TRUE(Eventually([&] { return HttpsRequest(Certs.CA, "GET", Port, "/api/v1/hello").Status == 200; }));

    for (const std::string Version : {"-tls1_2", "-tls1_3"}) {
        SCOPED_TRACE(Version);
        // A request and its reply first, so that a TLS 1.3 ticket has arrived before the
        // session is kept; then a second connection offers it.
        const auto Client = fmt::format("printf 'GET /api/v1/hello HTTP/1.1\\r\\nHost: localhost\\r\\n"
                                        "Connection: close\\r\\n\\r\\n' | openssl s_client -connect "
                                        "127.0.0.1:{} {} -CAfile {} -ign_eof",
                                        Port, Version, Certs.CA);
        const auto Session = Dir / ("session" + Version);
        const auto First = RunCommand(Client + " -sess_out " + Session);
        ASSERT_EQ(LinesContaining(First.Output, "HTTP/1.1 200").size(), 1u) << First.Output;
        const auto Second = RunCommand(Client + " -sess_in " + Session);
        EXPECT_EQ(LinesContaining(Second.Output, "Reused, TLSv1.").size(), 1u) << Second.Output;
        EXPECT_EQ(LinesContaining(Second.Output, "HTTP/1.1 200").size(), 1u) << Second.Output;
    }
    EXPECT_EQ(Daemon.Terminate(), 0);
}

} // namespace
