// The built-in certificates and certificate signing requests.
//
// Every TLS service must work before an administrator installs a
// certificate, so the system has default key material: an RSA chain (a leaf
// for the host name localhost and the host's addresses of the first start,
// under its own root `own_root_name`) with the leaf's key, and a
// self-signed P-256 certificate "WebRTC" with its key, which DTLS always
// presents.  No two installations share these: a new
// installation makes its own with `generate_default_certificates` at its
// first start and keeps the texts (the start-up code stores them in the
// certificate table and hands them to `load_default_certificates` on every
// start).  The root's private key is dropped as soon as the leaf is signed,
// so the root vouches for that one leaf only.
//
// The built-in intermediate certificates that complete chains servers send
// without them (certificate_verify.h) are published certificates of public
// authorities; the system ships none at present, so that list stays empty.
//
// Certificate requests (PKCS#10) order new certificates for the system's
// host names from an authority; the script function `generateCsr` makes them.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/str.h"
#include "crypto/certificate.h"

// The subject of the root a new installation makes, what a person sees in a
// browser's certificate manager.  An installation made by an earlier
// version keeps the root it has, under the name that root was given.
constexpr const char* own_root_name = "calvorn Root CA";

// PEM texts, lines joined by CR LF.
struct default_certificate_texts {
    str certificate;     // the leaf for localhost, then the root `own_root_name`
    str key;             // the leaf's 2048-bit key, "RSA PRIVATE KEY" (PKCS#1)
    str ec_certificate;  // the self-signed P-256 certificate "WebRTC"
    str ec_key;          // its key, "EC PRIVATE KEY" (SEC1)
};

// New default material with keys from the kernel's random source; the
// certificates start one day before `now_ms` (milliseconds since 1970).
// The leaf names localhost and each of the `addresses` (4 or 16 bytes:
// the host's own at the first start, so that a browser on the LAN can
// open the server by one of them); the root signs nothing later, so an
// address the host gets afterwards stays unnamed.
default_certificate_texts generate_default_certificates(uint64_t now_ms, const std::vector<str>& addresses = {});

// Reads the texts into the built-in records and stores them under "default"
// and "default_dsa".  False, with nothing installed, when a text does not
// read or a key does not match its certificate.
bool load_default_certificates(const default_certificate_texts& texts);

// Copies of the built-in records (empty until installed).
certificate builtin_default_certificate();
certificate builtin_ec_certificate();
// The PEM of the installed root (the second certificate of
// the default chain), which the start-up code adds to the trusted "server"
// certificates; empty until installed.
str default_root_certificate_pem();

// The subject of a request for fields that the map leaves out.
extern const char* const csr_default_organization;
extern const char* const csr_default_email;

// A PKCS#10 CertificationRequest (DER) for the host names, signed with
// SHA-256 and the RSA private key of `key`.  The subject is C (default
// "US"), ST ("MA"), L ("Burlington"), O, CN (the first host name) and
// emailAddress from the field map; a field given as empty is left out.  The
// request asks for a subjectAltName with every host name.  Empty when there
// is no host name or `key` holds no RSA private key.
str generate_csr(const certificate& key, const std::vector<str>& host_names, const std::map<str, str>& fields);
