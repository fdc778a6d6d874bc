#include "HeldConnections.h"

#include <chrono>
#include <thread>

#include <sys/socket.h>

#include "Poco/Net/NetException.h"
#include "Poco/Net/SocketAddress.h"

namespace zutest {

std::vector<HeldConnection> OpenHeld(int Port, int Count, const std::string &Start, const std::string &Trickle) {
    std::vector<HeldConnection> Out(static_cast<std::size_t>(Count));
    for (auto &C : Out) {
        C.Socket = std::make_unique<Poco::Net::StreamSocket>(
            Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(Port)));
        if (!Start.empty())
            C.Socket->sendBytes(Start.data(), static_cast<int>(Start.size()), MSG_NOSIGNAL);
        C.Trickle = Trickle;
    }
    return Out;
}

void HoldUntilClosed(std::vector<HeldConnection> &All, double Limit) {
    const Poco::Timestamp Begin;
    for (bool Open = true; Open && Begin.elapsed() < Limit * 1e6;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Open = false;
        for (auto &C : All) {
            if (C.ClosedAfter >= 0)
                continue;
            try {
                char Buffer[4096];
                while (C.Socket->poll(Poco::Timespan(0), Poco::Net::Socket::SELECT_READ)) {
                    const int N = C.Socket->receiveBytes(Buffer, sizeof Buffer);
                    if (N <= 0)
                        throw Poco::Net::ConnectionResetException();
                    C.Reply.append(Buffer, static_cast<std::size_t>(N));
                }
                if (!C.Trickle.empty()) {
                    const char Byte = C.Trickle[C.Sent++ % C.Trickle.size()];
                    C.Socket->sendBytes(&Byte, 1, MSG_NOSIGNAL);
                }
                Open = true;
            } catch (const Poco::Exception &) {
                C.ClosedAfter = static_cast<double>(C.Started.elapsed()) / 1e6;
            }
        }
    }
}

std::vector<HeldConnection> Joined(std::initializer_list<std::vector<HeldConnection> *> Groups) {
    std::vector<HeldConnection> All;
    for (auto *Group : Groups)
        for (auto &C : *Group)
            All.push_back(std::move(C));
    return All;
}

} // namespace zutest
