// The built-in certificates of this installation at start-up.
//
// Every TLS service must have a certificate from the first start on.  An
// installation makes its own default material once (crypto/
// default_certificates.h: an RSA leaf for localhost under its own root, and a
// P-256 certificate for DTLS) and keeps it in two rows of the table
// "certificates" whose subject is `builtin_certificate_subject`: type
// "default" (the RSA chain and the leaf's key) and type "default_dsa" (the
// P-256 certificate and key).  The keys sit in the enciphered column
// "private".  Every start reads the rows and installs them into the
// certificate store as the built-in records; rows that are missing or no
// longer read are made anew.
//
// Runs once on the main thread after the database is loaded and before the
// certificate table is read into the store.
#pragma once

#include "core/str.h"

extern const char* const builtin_certificate_subject;

// Reads (or makes and stores) the material and installs it; false when even
// new material could not be installed.
bool load_builtin_certificates();
