// The certificates of the table "certificates" at start, the built-in
// certificate authorities of a fresh database, the TLS key log file and the
// default music-on-hold sources.
//
// Every start loads each row of "certificates" into the certificate store
// (rows without a subject are deleted), keeps the data of the "client" rows
// as the list of authorities that client certificates must come from, and
// loads this installation's own default certificates, made at its first
// start from the kernel's random source and kept in two rows of type
// "default" ("default", the leaf with its key and the installation's own
// root) and "default_dsa" (the P-256 certificate with its key).
//
// A fresh table also receives the built-in authorities: the public roots of
// the host's Debian certificate bundle ("/etc/ssl/certs/ca-certificates.crt",
// when present; no root is typed into the program), this installation's
// own root, and the desk-phone makers' authorities and the
// intermediate authority only where this build carries them: it carries
// none, so those slots stay empty and are logged once.
//
// The key log (setting key_log_file) holds TLS session secrets in clear: it
// is created only when the setting names a file, with mode 0600, and its
// start is logged as a warning.
//
// Runs single-threaded at start-up, or in the control half under
// ctrl_run_mutex (`install_root_ca`, `default_moh_sources`).
#pragma once

#include <optional>
#include <vector>

#include "core/str.h"

// The Debian bundle of public root certificates.
constexpr const char* public_root_bundle = "/etc/ssl/certs/ca-certificates.crt";

// Loads the table into the store; installs the built-ins when the table was
// empty or `force` is set.
void load_certificates(bool force);
// Adds the authority of the PEM text as a "server" row unless a row has its
// name; false when it has no name or was present.
bool install_trusted_certificate(const str& pem);
// Keeps the chain with its key as the row of that subject and type (made
// when missing; its "url" too when `url` is given), writes the row and adds
// the certificate to the store.  The caller has read the chain and taken
// the subject from it.
void save_certificate_row(const str& type, const str& subject, const str& chain, const str& key,
                          const std::optional<str>& url = std::nullopt);
// Every certificate of the public root bundle (none when it is missing).
void install_builtin_root_certificates();
// Adds this installation's root to the table and the store unless a row has
// its name (the name it was made with: an older installation's root keeps
// an older name).
void install_root_ca();
// The name of this installation's root ("" before it is installed).
str own_root_subject();
// The data of every "client" row of the last load.
const std::vector<str>& client_ca_list();

// Creates "moh.wav", "moh2.wav" and "moh3.wav" in an empty "mohs" table.
void default_moh_sources();

// Where the public roots are read from (tests).
void set_public_root_bundle_for_test(const str& path);
