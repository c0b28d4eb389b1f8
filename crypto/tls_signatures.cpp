// Checks of the signatures a TLS peer makes in its handshake: the server's
// key exchange parameters and the client's Certificate Verify (RFC 5246
// sections 4.7, 7.4.3 and 7.4.8).
//
// RSA signatures must carry the whole PKCS#1 v1.5 block, ECDSA signatures
// are checked on P-256.  The algorithm must fit the key of the certificate.
#include "crypto/digest.h"
#include "crypto/rsa.h"
#include "crypto/tls.h"

bool tls_signature_valid(const certificate& signer, bool tls12, int algorithm, const str& data, const str& signature) {
    bool ec = signer.is_ec();
    if (ec ? signer.ec_point().length() != 64 : signer.rsa_modulus().empty() || signer.rsa_exponent().empty())
        return false;
    if (!tls12) {
        if (ec) {
            ec_key verifier;
            return verifier.verify(str(static_cast<unsigned char>(4), 1) + signer.ec_point(), sha1_raw(data),
                                   signature);
        }
        return rsa_pkcs1_verify(signer.rsa_exponent(), signer.rsa_modulus(), signature, md5_raw(data) + sha1_raw(data),
                                false);
    }
    // The hashes the client offers: SHA-1 (2), SHA-256 (4), SHA-384 (5).
    int hash = algorithm >> 8 & 0xFF;
    int kind = algorithm & 0xFF;
    str digest, info;
    switch (hash) {
        case 2:
            digest = sha1_raw(data);
            info = digest_info_sha1(digest);
            break;
        case 4:
            digest = sha256_raw(data);
            info = digest_info_sha256(digest);
            break;
        case 5:
            digest = sha384_raw(data);
            info = digest_info_sha384(digest);
            break;
        default:
            return false;
    }
    if (kind == 3 && ec) {
        ec_key verifier;
        return verifier.verify(str(static_cast<unsigned char>(4), 1) + signer.ec_point(), digest, signature);
    }
    if (kind == 1 && !ec) return rsa_pkcs1_verify(signer.rsa_exponent(), signer.rsa_modulus(), signature, info, false);
    return false;
}
