// TLS identities for loopback test servers, made in memory: a test CA and a server certificate it signs for
// 127.0.0.1, ::1 and "localhost". Nothing outside the tests trusts the CA; a test that expects a working
// handshake adds it to the process's default CA list itself (trustForThisProcess).
#pragma once

#include <QSslCertificate>
#include <QSslKey>

namespace tn::testing {

struct TlsIdentity {
  QSslCertificate ca;
  QSslCertificate leaf;
  QSslKey key;
};

// A fresh CA and leaf (EC P-256, valid from an hour ago for a day).
TlsIdentity makeTestTls();
// Adds the CA to the default QSslConfiguration's CA certificates.
void trustForThisProcess(const TlsIdentity& tls);

}  // namespace tn::testing
