#pragma once

#include <string>

namespace testsupport {

// A certificate authority and two server certificates made at test time:
// one for localhost and 127.0.0.1, one for another host name. Files (PEM)
// are written into folder.
enum class CertKeys {
    Ec,   // RSA all the same in the Windows build
    Rsa,  // for Wine's chain check, which refuses about one ECDSA signature in a hundred as bad
};

struct TestCerts {
    std::string caFile;
    std::string serverCert, serverKey;  // localhost, 127.0.0.1
    std::string otherCert, otherKey;    // other.example only

    explicit TestCerts(const std::string& folder, CertKeys keys = CertKeys::Ec);
};

}  // namespace testsupport
