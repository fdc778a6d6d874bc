#pragma once

// Plain connections that a test holds open against a server: each sends a start at once,
// then, while HoldUntilClosed runs, one byte of its trickle after another (none when the
// trickle is empty), and records what it was sent and when the server closed it.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "Poco/Net/StreamSocket.h"
#include "Poco/Timestamp.h"

namespace zutest {

struct HeldConnection {
    std::unique_ptr<Poco::Net::StreamSocket> Socket;
    std::string Trickle;
    std::size_t Sent = 0;
    Poco::Timestamp Started;
    double ClosedAfter = -1; // seconds, once the server closed
    std::string Reply;
};

// Count connections to 127.0.0.1:Port that have sent Start.
std::vector<HeldConnection> OpenHeld(int Port, int Count, const std::string &Start, const std::string &Trickle);

// Every 200 ms reads what each open connection was sent and trickles one byte more, until
// every one was closed or Limit seconds have passed.
void HoldUntilClosed(std::vector<HeldConnection> &All, double Limit);

// The connections of several groups, in order, as one.
std::vector<HeldConnection> Joined(std::initializer_list<std::vector<HeldConnection> *> Groups);

} // namespace zutest
