/*
 * Builds a small certificate chain in memory and writes it out as PEM files: a self-signed
 * authority, then two server certificates signed with its key. The constructor drives it: newKey
 * makes a key pair for each, makeCert fills in and signs a certificate with addExt adding the
 * extensions, and writeCert and writeKey save the results. The authority comes first because both
 * others take their issuer name and signature from it.
 */
#include "test_certs.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace testsupport {

namespace {

EVP_PKEY* newKey(CertKeys keys)
{
#ifdef _WIN32
    keys = CertKeys::Rsa;  // the tests run there under Wine, see CertKeys
#endif
    EVP_PKEY* key = keys == CertKeys::Rsa ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256");
    if (!key) throw std::runtime_error("key generation failed");
    return key;
}

// The context lets OpenSSL work out values such as "hash" and "keyid" from the two certificates.
// X509_add_ext stores a copy, so ext is freed here.
void addExt(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error("bad extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509* makeCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, const char* san, long serial)
{
    X509* cert = X509_new();
    // Versions count from zero: 2 means X.509 v3, the one that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    // Without an issuer the certificate is its own: own name as issuer, own key for the signature.
    X509* self = issuer ? issuer : cert;
    if (!issuer) {
        addExt(cert, self, NID_basic_constraints, "critical,CA:TRUE");
        addExt(cert, self, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExt(cert, self, NID_subject_key_identifier, "hash");
    } else {
        addExt(cert, self, NID_basic_constraints, "critical,CA:FALSE");
        addExt(cert, self, NID_key_usage, "critical,digitalSignature");
        addExt(cert, self, NID_ext_key_usage, "serverAuth");
        addExt(cert, self, NID_subject_alt_name, san);
        // Taken from the issuer's subject key identifier, which the authority must therefore
        // already carry.
        addExt(cert, self, NID_authority_key_identifier, "keyid");
    }
    // Signed last, as the signature covers everything set above.
    if (!X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256())) throw std::runtime_error("signing failed");
    return cert;
}

void writeCert(const std::string& file, X509* cert)
{
    FILE* f = std::fopen(file.c_str(), "w");
    PEM_write_X509(f, cert);
    std::fclose(f);
}

void writeKey(const std::string& file, EVP_PKEY* key)
{
    FILE* f = std::fopen(file.c_str(), "w");
    // No cipher is given, so the key is stored unencrypted and loads without a passphrase.
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
}

}  // namespace

TestCerts::TestCerts(const std::string& folder, CertKeys keys)
{
    caFile = folder + "/ca.pem";
    serverCert = folder + "/server.pem";
    serverKey = folder + "/server.key";
    otherCert = folder + "/other.pem";
    otherKey = folder + "/other.key";

    EVP_PKEY* caKey = newKey(keys);
    // Serials 1, 2 and 3 differ, as certificates from one issuer must.
    X509* ca = makeCert(caKey, "StrevoList Test CA", nullptr, nullptr, nullptr, 1);
    EVP_PKEY* key = newKey(keys);
    X509* server = makeCert(key, "localhost", ca, caKey, "DNS:localhost,IP:127.0.0.1", 2);
    EVP_PKEY* otherKeyPair = newKey(keys);
    X509* other = makeCert(otherKeyPair, "other.example", ca, caKey, "DNS:other.example", 3);

    writeCert(caFile, ca);
    writeCert(serverCert, server);
    writeKey(serverKey, key);
    writeCert(otherCert, other);
    writeKey(otherKey, otherKeyPair);

    X509_free(ca);
    X509_free(server);
    X509_free(other);
    EVP_PKEY_free(caKey);
    EVP_PKEY_free(key);
    EVP_PKEY_free(otherKeyPair);
}

}  // namespace testsupport
