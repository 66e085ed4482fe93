#include "db/TlsPeer.h"

#include <dlfcn.h>

namespace kestrane::db {
namespace {

// The client library encrypts through the TLS library it was built with and
// has loaded into the process; its functions are looked up there at run
// time, so this program links the client library alone. Each is a plain C
// function of a stable interface; an opaque pointer stands for its types.
using GetPeerCertificate = void* (*)(const void* ssl);
using GetSubjectName = void* (*)(const void* certificate);
using NameOneLine = char* (*)(const void* name, char* buffer, int size);
using FreeCertificate = void (*)(void* certificate);

template <typename Function>
Function Find(const char* name) {
    // A data pointer from dlsym converts to a function pointer on every
    // POSIX system (dlsym's own contract).
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

}  // namespace

std::string PeerCertificateSubject(void* ssl) {
    if (ssl == nullptr) return {};
    // Version 3 of the TLS library names it get1 (the caller frees the
    // certificate); earlier versions did the same under the older name.
    auto getPeer = Find<GetPeerCertificate>("SSL_get1_peer_certificate");
    if (getPeer == nullptr) getPeer = Find<GetPeerCertificate>("SSL_get_peer_certificate");
    const auto subjectOf = Find<GetSubjectName>("X509_get_subject_name");
    const auto oneLine = Find<NameOneLine>("X509_NAME_oneline");
    const auto release = Find<FreeCertificate>("X509_free");
    if (getPeer == nullptr || subjectOf == nullptr || oneLine == nullptr || release == nullptr) return {};
    void* certificate = getPeer(ssl);
    if (certificate == nullptr) return {};
    char buffer[512] = {};
    const void* name = subjectOf(certificate);
    std::string subject = name != nullptr && oneLine(name, buffer, sizeof buffer) != nullptr ? buffer : "";
    release(certificate);
    return subject;
}

}  // namespace kestrane::db
