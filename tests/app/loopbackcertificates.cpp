#include "loopbackcertificates.h"

#include <QDir>
#include <QTemporaryDir>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace apptest {

namespace {

void require(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(std::string("loopback certificates: ") + what);
}

void addExtension(X509 *certificate, X509V3_CTX &context, int nid, const char *value)
{
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    require(extension && X509_add_ext(certificate, extension, -1) == 1, "extension");
    X509_EXTENSION_free(extension);
}

// A certificate valid from an hour ago for a week: an authority signs itself, a server's
// is signed by `issuer` and names 127.0.0.1, the address the tests' addresses use.
X509 *makeCertificate(EVP_PKEY *key, const char *commonName, X509 *issuer, EVP_PKEY *issuerKey)
{
    static long serial = 1;
    X509 *certificate = X509_new();
    require(certificate, "no memory");
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 7 * 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME *name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName), -1,
                               -1, 0);
    const bool authority = issuer == nullptr;
    X509_set_issuer_name(certificate, authority ? name : X509_get_subject_name(issuer));
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, authority ? certificate : issuer, certificate, nullptr, nullptr, 0);
    addExtension(certificate, context, NID_subject_key_identifier, "hash");
    if (authority) {
        addExtension(certificate, context, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate, context, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(certificate, context, NID_authority_key_identifier, "keyid:always");
        addExtension(certificate, context, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(certificate, context, NID_key_usage, "critical,digitalSignature");
        addExtension(certificate, context, NID_ext_key_usage, "serverAuth");
        addExtension(certificate, context, NID_subject_alt_name, "IP:127.0.0.1");
    }
    require(X509_sign(certificate, authority ? key : issuerKey, EVP_sha256()) > 0, "signing");
    return certificate;
}

struct Authority {
    EVP_PKEY *key = nullptr;
    X509 *certificate = nullptr;
    SSL_CTX *serverContext = nullptr;

    explicit Authority(const char *name)
    {
        key = EVP_EC_gen("P-256");
        require(key, "authority key");
        certificate = makeCertificate(key, name, nullptr, nullptr);
        EVP_PKEY *serverKey = EVP_EC_gen("P-256");
        require(serverKey, "server key");
        X509 *server = makeCertificate(serverKey, "127.0.0.1", certificate, key);
        serverContext = SSL_CTX_new(TLS_server_method());
        require(serverContext && SSL_CTX_use_certificate(serverContext, server) == 1
                    && SSL_CTX_use_PrivateKey(serverContext, serverKey) == 1,
                "server context");
        X509_free(server);
        EVP_PKEY_free(serverKey);
    }
};

// Made once for the whole test program; the file outlives every server.
struct Authorities {
    Authority trusted{"TarselX tests authority"};
    Authority untrusted{"Nobody's authority"};
    QTemporaryDir folder{QDir::tempPath() + QStringLiteral("/tarselx-tls-XXXXXX")};

    Authorities()
    {
        require(folder.isValid(), "no temporary folder");
        const QByteArray file = QDir(folder.path()).filePath(QStringLiteral("authority.pem")).toLocal8Bit();
        std::FILE *out = std::fopen(file.constData(), "w");
        require(out, "authority file");
        const bool written = PEM_write_X509(out, trusted.certificate) == 1;
        require(std::fclose(out) == 0 && written, "authority file");
        ::setenv("SSL_CERT_FILE", file.constData(), 1);
    }
};

} // namespace

SSL_CTX *loopbackServerContext(Trust trust)
{
    static Authorities authorities;
    return trust == Trust::Trusted ? authorities.trusted.serverContext : authorities.untrusted.serverContext;
}

} // namespace apptest
