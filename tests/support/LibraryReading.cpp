#include "LibraryReading.h"

#include <thread>

#include "Poco/Exception.h"
#include "Poco/Net/HTTPServerParams.h"
#include "Poco/Net/HTTPServerRequestImpl.h"
#include "Poco/Net/HTTPServerResponseImpl.h"
#include "Poco/Net/NetException.h"
#include "Poco/Net/ServerSocket.h"
#include "Poco/Net/StreamSocket.h"

#include "framework/RequestReader.h"
#include "framework/RequestTimeouts.h"

namespace zutest {

std::vector<LibraryRequest> ReadThroughLibrary(const std::string &Bytes,
                                               const Tarvelo::HttpFraming::HeadRules &Rules,
                                               const HeadChange &Change) {
    static Poco::Net::ServerSocket Listener(Poco::Net::SocketAddress("127.0.0.1", 0));
    Poco::Net::StreamSocket Client(Poco::Net::SocketAddress("127.0.0.1", Listener.address().port()));
    const Poco::Net::StreamSocket Accepted = Listener.acceptConnection();
    std::thread Writer([&Client, &Bytes] {
        try {
            Client.sendBytes(Bytes.data(), static_cast<int>(Bytes.size()));
            Client.shutdownSend();
        } catch (const Poco::Exception &) {
            // The reader stopped early and closed.
        }
    });

    std::vector<LibraryRequest> Read;
    auto *Reader = new Tarvelo::RequestReader(Accepted);
    const Poco::Net::StreamSocket ReaderSocket(Reader);
    Poco::Net::HTTPServerParams::Ptr Params = new Poco::Net::HTTPServerParams;
    Tarvelo::ReaderSession Session(ReaderSocket, Params);
    for (;;) {
        LibraryRequest R;
        Tarvelo::HttpFraming::RequestHead Head;
        try {
            Head = Reader->ReadHead(Poco::Timestamp() + 5000000, Rules);
        } catch (const Tarvelo::HttpFraming::FramingError &E) {
            R.Refused = E.Status();
            Read.push_back(R);
            break;
        } catch (const Poco::Exception &) {
            break; // the end of the bytes
        }
        auto Given = Head;
        if (Change)
            Change(Given);
        Reader->Present(Given, Tarvelo::RequestTimeouts::Settings());
        Poco::Net::HTTPServerResponseImpl Response(Session);
        try {
            Poco::Net::HTTPServerRequestImpl Request(Response, Session, Params.get());
            R.Difference = Reader->Reconcile(Head, Request, Session);
            R.Method = Request.getMethod();
            R.Target = Request.getURI();
            R.Version = Request.getVersion();
            for (const auto &Field : Request)
                R.Fields.emplace_back(Field.first, Field.second);
            char Chunk[4096];
            while (R.Difference.empty() && Request.stream().read(Chunk, sizeof Chunk).gcount() > 0)
                R.Body.append(Chunk, static_cast<std::size_t>(Request.stream().gcount()));
            if (Reader->BodyFailure() != Tarvelo::RequestReader::Failure::None)
                R.Failure = "body not read";
        } catch (const Poco::Exception &E) {
            R.Failure = E.displayText();
        }
        Read.push_back(R);
        if (!R.Difference.empty() || !R.Failure.empty())
            break;
    }
    Reader->close();
    Writer.join();
    return Read;
}

} // namespace zutest
