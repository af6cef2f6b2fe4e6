/*
 * Builds P-256 keys and X.509 certificates in memory with OpenSSL and saves them as PEM. Control
 * runs from make, which creates the keys first, through makeCert, which fills in, extends and
 * signs one certificate, to writePem, called once per file. The server certificate needs the
 * finished CA, since it takes its issuer name from it and is signed with its key. Unique pointers
 * own the keys and certificates; the functions borrow raw pointers.
 */
#pragma once

// Certificates made at test time, never checked in: a CA of its own and a server certificate it
// signed for 127.0.0.1 and localhost, written as PEM files into a folder.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QString>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace testcerts {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

inline void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    // The value is text in OpenSSL's configuration syntax, and the context supplies the
    // certificates that a value such as "hash" is worked out from.
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        throw std::runtime_error("extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

inline Cert makeCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                     bool ca, long serial) {
    Cert cert(X509_new());
    // Versions count from zero, so 2 means X.509 v3, the version that has extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from an hour ago until a day from now, so a clock running slightly behind still
    // accepts it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // Without an issuer the certificate names itself, and is signed below with its own key. Pass
    // issuer and issuerKey together, or the name and the signature disagree.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : cert.get();
    if (ca) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        // Hashes the certificate's public key, so the key must be set before this.
        addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    }
    // Signing comes last because the signature covers all fields and extensions set above.
    if (!X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()))
        throw std::runtime_error("sign");
    return cert;
}

// Either pointer may be null and is then skipped. The key is written unencrypted, as no cipher is
// given.
inline void writePem(const QString& path, X509* cert, EVP_PKEY* key) {
    FILE* file = std::fopen(path.toLocal8Bit().constData(), "w");
    if (!file)
        throw std::runtime_error("cannot write " + path.toStdString());
    if (cert)
        PEM_write_X509(file, cert);
    if (key)
        PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(file);
}

// Writes ca.pem (the CA's certificate), server.pem and server-key.pem, and other-ca.pem (a CA
// that signed nothing here) into the folder.
inline void make(const QString& folder) {
    Key caKey(EVP_EC_gen("P-256"));
    Key serverKey(EVP_EC_gen("P-256"));
    Key otherKey(EVP_EC_gen("P-256"));
    Cert ca = makeCert(caKey.get(), "Moxel test CA", nullptr, nullptr, true, 1);
    Cert server = makeCert(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), false, 2);
    Cert other = makeCert(otherKey.get(), "Moxel other CA", nullptr, nullptr, true, 3);
    writePem(folder + "/ca.pem", ca.get(), nullptr);
    writePem(folder + "/server.pem", server.get(), nullptr);
    writePem(folder + "/server-key.pem", nullptr, serverKey.get());
    writePem(folder + "/other-ca.pem", other.get(), nullptr);
}

}  // namespace testcerts
