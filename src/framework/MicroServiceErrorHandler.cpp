/*
 * Logs exceptions that escape a thread, through a logger the handler keeps alive itself. Once
 * Install has registered the handler, Poco calls one of three overloads, chosen by what was
 * caught. Each asks CurrentThread who failed, and the one for library exceptions also takes a type
 * name from an ordered table.
 */
#include "framework/MicroServiceErrorHandler.h"

#include <fmt/format.h>

#include "Poco/JSON/JSONException.h"
#include "Poco/JSON/Template.h"
#include "Poco/Net/NetException.h"
#include "Poco/Net/SSLException.h"
#include "Poco/Thread.h"

namespace Tarvelo {

namespace {

// The pointer form of the cast gives null instead of throwing on a mismatch. It also accepts types
// derived from T, which is why the table's order matters.
template <typename T> bool Is(const Poco::Exception &E) { return dynamic_cast<const T *>(&E) != nullptr; }

struct TypedLine {
    const char *Name;
    bool (*Matches)(const Poco::Exception &);
};

// Most specific types first; the last entry takes any library exception.
const TypedLine TypedLines[] = {
    {"Poco::Net::InvalidCertificateException", Is<Poco::Net::InvalidCertificateException>},
    {"Poco::Net::InvalidSocketException", Is<Poco::Net::InvalidSocketException>},
    {"Poco::Net::WebSocketException", Is<Poco::Net::WebSocketException>},
    {"Poco::Net::ConnectionResetException", Is<Poco::Net::ConnectionResetException>},
    {"Poco::Net::CertificateValidationException", Is<Poco::Net::CertificateValidationException>},
    {"Poco::Net::SSLConnectionUnexpectedlyClosedException",
     Is<Poco::Net::SSLConnectionUnexpectedlyClosedException>},
    {"Poco::Net::SSLContextException", Is<Poco::Net::SSLContextException>},
    {"Poco::Net::SSLException", Is<Poco::Net::SSLException>},
    {"Poco::Net::InvalidAddressException", Is<Poco::Net::InvalidAddressException>},
    {"Poco::Net::NetException", Is<Poco::Net::NetException>},
    {"Poco::IOException", Is<Poco::IOException>},
    {"Poco::TimeoutException", Is<Poco::TimeoutException>},
    {"Poco::NoThreadAvailableException", Is<Poco::NoThreadAvailableException>},
    {"Poco::OutOfMemoryException", Is<Poco::OutOfMemoryException>},
    {"Poco::BadCastException", Is<Poco::BadCastException>},
    {"Poco::DataException", Is<Poco::DataException>},
    {"Poco::PoolOverflowException", Is<Poco::PoolOverflowException>},
    {"Poco::SystemException", Is<Poco::SystemException>},
    {"Poco::RuntimeException", Is<Poco::RuntimeException>},
    {"Poco::JSON::JSONTemplateException", Is<Poco::JSON::JSONTemplateException>},
    {"Poco::JSON::JSONException", Is<Poco::JSON::JSONException>},
    {"Poco::ApplicationException", Is<Poco::ApplicationException>},
    {"Poco::Exception", [](const Poco::Exception &) { return true; }},
};

} // namespace

MicroServiceErrorHandler::MicroServiceErrorHandler(Poco::Util::Application &App) : Logger_(App.logger()) {
    // Paired with release() in the destructor: this extra count keeps the logger alive when its
    // other owners let go.
    Logger_.duplicate();
}

MicroServiceErrorHandler::~MicroServiceErrorHandler() { Logger_.release(); }

void MicroServiceErrorHandler::Install(Poco::Util::Application &App) {
    // Built on the first call only, so a later call with another application registers the same
    // handler with the first logger.
    static auto *Handler = new MicroServiceErrorHandler(App);
    Poco::ErrorHandler::set(Handler);
}

const char *MicroServiceErrorHandler::TypeName(const Poco::Exception &E) {
    for (const auto &Line : TypedLines) {
        // The first match wins: a ConnectionResetException is also a NetException and an
        // IOException, but its own entry comes earlier. A HostNotFoundException has no entry and
        // is reported as Poco::Net::NetException.
        if (Line.Matches(E))
            return Line.Name;
    }
    return "Poco::Exception";
}

MicroServiceErrorHandler::ThreadInfo MicroServiceErrorHandler::CurrentThread() {
    // Null on a thread that Poco did not start, such as the main one; that case gets the fixed
    // name and id 0 below.
    if (auto *T = Poco::Thread::current(); T != nullptr)
        return {T->getName(), T->id()};
    return {"startup_code", 0};
}

void MicroServiceErrorHandler::exception(const Poco::Exception &E) {
    auto Thread = CurrentThread();
    // Writes the exception's own text first; the next call adds a second entry with type, thread
    // and code.
    Logger_.log(E);
    Logger_.error(fmt::format("{} thr_name={} thr_id={} code={} text={} msg={} what={}", TypeName(E),
                              Thread.Name, Thread.Id, E.code(), E.displayText(), E.message(), E.what()));
}

void MicroServiceErrorHandler::exception(const std::exception &E) {
    auto Thread = CurrentThread();
    Logger_.warning(fmt::format("std::exception in {}: {} thr_id={}", Thread.Name, E.what(), Thread.Id));
}

void MicroServiceErrorHandler::exception() {
    auto Thread = CurrentThread();
    // Nothing is known about the thrown object here, so the thread is all that can be logged.
    Logger_.warning(fmt::format("generic exception in {} thr_id={}", Thread.Name, Thread.Id));
}

} // namespace Tarvelo
