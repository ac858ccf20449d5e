/*
 * Builds a small certificate chain with OpenSSL and hands it to Qt by way of PEM text in memory. A
 * self-signed CA is made first, then its key signs the server's leaf, so the CA must exist before
 * the leaf. OpenSSL objects are held by owning pointers and freed on return; the Qt objects are
 * parsed from the PEM bytes.
 */
#include "test_tls.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QSslConfiguration>
#include <memory>
#include <stdexcept>

namespace tn::testing {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

Key newKey() {
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), &EVP_PKEY_free);
  if (!key) throw std::runtime_error("test tls: key generation failed");
  return key;
}

// The context names issuer and subject because some extensions are worked out from them.
// X509_add_ext stores a copy, so the extension made here is still ours to free.
void extend(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) throw std::runtime_error("test tls: bad extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A null issuer makes a self-signed CA, and issuerKey must then be the certificate's own key.
Cert newCert(EVP_PKEY* key, const char* cn, long serial, X509* issuer, EVP_PKEY* issuerKey) {
  Cert cert(X509_new(), &X509_free);
  // The field counts from zero, so 2 means X.509 version 3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : cert.get();
  if (issuer == nullptr) {
    extend(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    extend(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    extend(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    extend(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    extend(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    extend(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost");
  }
  // "hash" is taken from the certificate's public key, so the key has to be set before this.
  extend(cert.get(), signer, NID_subject_key_identifier, "hash");
  // Signing comes last because the signature covers every field and extension set above.
  if (X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0) throw std::runtime_error("test tls: signing failed");
  return cert;
}

QByteArray pem(X509* cert) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  PEM_write_bio_X509(bio.get(), cert);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  // The bytes belong to the BIO, so they are copied out before it is freed.
  return QByteArray(data, static_cast<qsizetype>(n));
}

QByteArray pem(EVP_PKEY* key) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return QByteArray(data, static_cast<qsizetype>(n));
}

}  // namespace

TlsIdentity makeTestTls() {
  // Static, so a second identity gets serials 3 and 4 instead of repeating 1 and 2 under the same
  // CA name.
  static long serial = 1;
  Key caKey = newKey(), leafKey = newKey();
  Cert ca = newCert(caKey.get(), "Tarnwick test CA", serial++, nullptr, caKey.get());
  Cert leaf = newCert(leafKey.get(), "localhost", serial++, ca.get(), caKey.get());
  TlsIdentity out;
  out.ca = QSslCertificate(pem(ca.get()));
  out.leaf = QSslCertificate(pem(leaf.get()));
  out.key = QSslKey(pem(leafKey.get()), QSsl::Ec);
  return out;
}

void trustForThisProcess(const TlsIdentity& tls) {
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.addCaCertificate(tls.ca);
  QSslConfiguration::setDefaultConfiguration(config);
}

}  // namespace tn::testing
