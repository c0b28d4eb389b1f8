// The check of the certificate files that an administrator placed in the
// directory "certs" of the working directory, once at start-up.
//
// Every file whose name ends in ".cer" (in any case) is read; the Base64
// text of each PEM certificate block is decoded and the results joined, and
// the DER structure of each certificate is walked down to the attributes of
// the issuer name.  An element cut short is reported in the global log
// ("Certificate: Cannot read %d bytes of certificate", or "Certificate:
// Cannot read certificate" for fewer than two bytes and for a length of
// more than four length bytes, which no certificate needs); the walk then
// gives up the rest of that level.  The system's certificates come from the
// certificate store, not from here: this step only reports.
//
// Runs single-threaded during start-up; keeps no state.
#pragma once

#include "core/str.h"

constexpr const char* certificate_dir_name = "certs";

// Takes the first DER element off the front of the data: true with its tag
// and value; false (tag 0, empty value, data emptied, the failure logged)
// when the element is cut short or unreadable.
bool der_read_element(str& data, int& tag, str& value);

// The decoded data of the certificate blocks of a PEM text.
str certificate_file_data(const str& text);
// Walks the certificates of decoded data.
void walk_certificate_data(const str& data);

// The start-up step.
void read_certificate_dir();
