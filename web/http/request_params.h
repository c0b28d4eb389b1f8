// The parameters of a request: the query of its path and the body of a
// form POST (application/x-www-form-urlencoded), decoded into the
// connection's parameter map, which the web interface reads by lower-case
// names.
//
// Pairs are separated by "&" (or "?"), name and value by "="; "+" is a
// blank and "%" with two more bytes a byte (a byte that is no hexadecimal
// digit counting as 32).  A pair without "=" is dropped; a second "=" makes
// the text between the two signs the name.  Names are stored in lower case
// with the value's blanks trimmed; a later pair replaces an earlier one,
// except that the values of names ending in "[]" are collected, joined by
// blanks (the collected text begins with one).
#pragma once

#include <map>

#include "core/str.h"

// The parameter's value; the empty text when it is absent.
str form_value(const std::map<str, str>& params, const char* name);
str form_value(const std::map<str, str>& params, const str& name);
// Decodes the text and stores each pair with store_form_param.
void parse_form_params(const str& text, std::map<str, str>& params);
// Stores one decoded pair.
void store_form_param(std::map<str, str>& params, const str& name, const str& value);
// The account id text as given when the account with that id belongs to the
// domain (the "users" row's "domain" equals the domain text); else empty.
str account_id_in_domain(const str& domain, const str& account_id);
