// The certificate natives of "system" that the ACME script builds on: a
// certificate request from a key, the parts of a key, the import, lookup
// and removal of certificates (store and table together), and the
// addresses under which the system and a domain's web pages are reached.
#pragma once

#include "duktape.h"

// generateCsr(names, subject, key PEM): the PKCS#10 request (DER) as a
// Uint8Array; empty without a name or an RSA private key.
duk_ret_t js_generate_csr(duk_context* ctx);
// parseKey(key PEM): {e, d, p, q, n}, big-endian Uint8Arrays.
duk_ret_t js_parse_key(duk_context* ctx);
// importCertificate(chain PEM, key PEM, type): true when they read and
// match; then stored under the subject (commonName#organizationalUnitName).
duk_ret_t js_import_certificate(duk_context* ctx);
// certificateValidity(name, type): whole seconds left, 0 for none.
duk_ret_t js_certificate_validity(duk_context* ctx);
// defaultCertificate(): the built-in default certificate is in use.
duk_ret_t js_default_certificate(duk_context* ctx);
// hasCertificate(type, name).
duk_ret_t js_has_certificate(duk_context* ctx);
// deleteCertificate(type, name): from the store and the table.
duk_ret_t js_delete_certificate(duk_context* ctx);
// getIP(destination): the local address towards it, IPv6 in brackets.
duk_ret_t js_get_ip(duk_context* ctx);
// httpRepresentation(domain): {scheme, address, port, http-port, https-port}.
duk_ret_t js_http_representation(duk_context* ctx);
