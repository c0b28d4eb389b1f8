// /rest/system/certs: the certificates that the system keeps for its TLS
// servers and clients and for signing caller identities, as rows of
// "certificates" (private key, public chain, subject, url, type) kept
// together with the in-memory certificate store.
//
// GET with "adr" answers the scheme and port that links to that address
// use; with "type" lists that type's certificates (names, url, end of
// validity); with "id" serves the row's public chain unchanged as
// "application/x-x509-ca-cert"; without any lists every row.  POST uploads
// a certificate with its key (same subject and type: the same row), type
// "reload" loads the table into the store again, type "renew" asks the
// certificate-ordering script to renew the names given ("id" of a row,
// "name", "names"; 501 "Not Implemented" while no script engine is
// there).  DELETE by "id" removes the row and its store entry (a "default"
// row gives the built-in default certificate back).  No answer ever holds a
// private key.
//
// Only system administrators (403), except that anyone may GET by "id" the
// published signing certificates (types "ss-domain" and "ss-default").
// Unknown rows, refused uploads and other methods answer 404.
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include "core/str.h"

struct http_request;

void rest_system_certs(http_request& connection, const str& method, const str& body, const str& query);
