#include "framework/SubSystemServer.h"

namespace Tarvelo {

// Placeholder socket builders until the TLS endpoint code lands.
Poco::Net::SecureServerSocket PropertiesFileServerEntry::CreateSecureSocket(Poco::Logger &) const {
    throw Poco::NotImplementedException("TLS listening endpoints");
}

Poco::Net::ServerSocket PropertiesFileServerEntry::CreateSocket(Poco::Logger &) const {
    Poco::Net::SocketAddress SA(address_ == "*" ? "0.0.0.0" : address_,
                                static_cast<uint16_t>(port_));
    return Poco::Net::ServerSocket(SA, backlog_);
}

void PropertiesFileServerEntry::LogCert(Poco::Logger &) const {}
void PropertiesFileServerEntry::LogCas(Poco::Logger &) const {}
void PropertiesFileServerEntry::LogCertInfo(Poco::Logger &, const Poco::Crypto::X509Certificate &) {}

} // namespace Tarvelo
