// The shared address book of a domain over REST.
//
// /rest/domain/{domain}/adrbook, for the domain's administrators and the
// domain's extensions that hold the permission "adrbook": GET a page of the
// book ("search", "length", "page" from 1) or, with "categories", the
// book's categories; POST or PUT one entry from flat string members
// ("adrbook" the id to update, empty or 0 for a new entry; "last" is the
// last name; "dnc" a boolean); DELETE empties the book, the users'
// personal books stay.  An id that is no entry of the shared book changes
// nothing and still answers "true".
//
// /rest/domain/{domain}/edit_adrbook/{id}, for the domain's
// administrators: GET every column of one entry of the domain; POST or PUT
// sets columns by member name ("number", "mobile" and "fax" keep the text
// as entered beside the normalised form; "dnc" is true only for the JSON
// true; "domain" and "user" are kept); DELETE removes the entry.  An entry
// of another domain, or none, answers 404.
//
// Every change drops the domain's cached address books.
//
// Main thread, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_domain_adrbook(http_request& connection, int32_t domain, const str& method, const str& body,
                         const str& query);
void rest_domain_edit_adrbook(http_request& connection, int32_t domain, const str& method, const str& body,
                              const str& id);
