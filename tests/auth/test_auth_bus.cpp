// The real daemon finds the fake security service through the bus: a join on
// "service_events" registers it, "remove-token" drops a cached token, "leave" removes it.

#include <thread>

#include <gtest/gtest.h>

#include "Poco/JSON/Parser.h"

#include "FakeSecurityService.h"
#include "KafkaTestBroker.h"
#include "TestSupport.h"

using namespace zutest;
using Fake = zutest::FakeSecurityService;

namespace {

// Runs a separate daemon and checks over HTTP how its answers change with the events it reads from
// Kafka. Publish puts one JSON payload on the topic, and ErrorCode takes the numeric code out of a
// refusal. The steps form one sequence (join, cached token, unknown token, token removal, leave),
// and each relies on the registry and cache left by the steps before it. The daemon is stopped at
// the end, before its whole output is searched for credentials.
void Publish(const std::string &Payload) {
    auto R = RunCommand("printf '%s' '" + Payload + "' | kcat -P -b " + SharedKafkaBootstrap() +
                        " -t service_events -k fake-security");
    ASSERT_EQ(R.ExitCode, 0) << R.Output;
}

int ErrorCode(const HttpReply &R) {
    Poco::JSON::Parser P;
    return P.parse(R.Body).extract<Poco::JSON::Object::Ptr>()->getValue<int>("ErrorCode");
}

TEST(AuthOverBus, DaemonAsksTheSecurityServiceItHeardOf) {
    BusDaemon D(SharedKafkaBootstrap());
    const int Port = std::stoi(D.Props["tarvelo.restapi.host.0.port"]);
    Fake Security(Fake::Options{D.Props["tarvelo.system.uri.public"]});
    D.Start();
    ASSERT_TRUE(D.Process.WaitForOutput("System ID set to")) << D.Process.Output();

    Publish(Security.EventMessage("join", 7101));
    ASSERT_TRUE(D.WaitForLine("joining system.", Security.EndPoint())) << D.Process.Output();

    auto Info = [Port](const std::string &Token) {
        return HttpRequest("GET", Port, "/api/v1/system?command=info", {{"Authorization", "Bearer " + Token}});
    };
    ASSERT_EQ(Info(Fake::RootToken).Status, 200) << D.Process.Output();
    ASSERT_EQ(Info(Fake::RootToken).Status, 200);
    EXPECT_EQ(Security.Calls(), 1u);
    auto Seen = Security.Requests();
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].Headers.at("X-API-KEY"), Fake::AccessKey);
    EXPECT_EQ(Seen[0].Headers.at("X-INTERNAL-NAME"), D.Props["tarvelo.system.uri.public"]);

    auto Unknown = Info("unknown-token-0000000000000000");
    ASSERT_EQ(Unknown.Status, 403);
    EXPECT_EQ(ErrorCode(Unknown), 8);

    // Once the daemon has handled "remove-token", the next request asks again.
    Publish(R"({"event":"remove-token","id":7101,"token":")" + Fake::RootToken + "\"}");
    // The event is handled asynchronously, so the request is repeated until it takes effect. The
    // root and the unknown token account for two calls so far; a third means that the cached root
    // token is gone.
    EXPECT_TRUE(Eventually([&] {
        Info(Fake::RootToken);
        return Security.Calls(Fake::ValidateToken) >= 3u;
    })) << D.Process.Output();

    Publish(Security.EventMessage("leave", 7101));
    ASSERT_TRUE(D.WaitForLine("leaving system.", Security.EndPoint())) << D.Process.Output();
    // The admin token has not been used before, so no cached entry can answer and the daemon has
    // to look for a security service.
    auto Gone = Info(Fake::AdminToken);
    ASSERT_EQ(Gone.Status, 403);
    EXPECT_EQ(ErrorCode(Gone), 13);

    ASSERT_EQ(D.Process.Terminate(), 0);
    const auto Out = D.Process.Output();
    for (const auto &Secret :
         {Fake::RootToken, Fake::AdminToken, std::string("unknown-token-0000000000000000")})
        EXPECT_EQ(Out.find(Secret), std::string::npos) << Secret;
    // Finding the masked form proves that the request was logged at all; without it the search for
    // secrets could pass on an empty log.
    EXPECT_NE(Out.find("/api/v1/validateToken?token=root****"), std::string::npos) << Out;
}

} // namespace
