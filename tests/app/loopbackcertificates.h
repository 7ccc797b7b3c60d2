#pragma once
// Certificates for the loopback HTTPS servers, made afresh in each test program so that
// none is stored or expires: an authority of the tests' own that the download library is
// told to trust, and a second one nobody trusts, each with a certificate for 127.0.0.1.

#include <openssl/ssl.h>

namespace apptest {

enum class Trust { Trusted, Untrusted };

// A server context holding the certificate for 127.0.0.1 of that authority. The first
// call points SSL_CERT_FILE at a file that holds the trusted authority alone, so the
// download library trusts it in place of the system's authorities.
SSL_CTX *loopbackServerContext(Trust trust);

} // namespace apptest
