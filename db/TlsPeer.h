// The subject of the certificate a server showed on a TLS connection.
#pragma once

#include <string>

namespace kestrane::db {

// `ssl` is the library's TLS object of a connection (PQsslStruct with
// "OpenSSL"). The subject in the one-line form "/C=DE/O=Example/CN=db", or
// empty when it cannot be read.
std::string PeerCertificateSubject(void* ssl);

}  // namespace kestrane::db
