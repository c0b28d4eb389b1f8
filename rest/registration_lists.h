// /rest/user/{address}/registration and /rest/domain/{domain}/registrations:
// the registrations, subscriptions and app wake-up registrations of an
// account, and the bindings and wake-up registrations of a domain.
//
// The user resource lists the account's rows (an expired one is deleted on
// the spot and not listed), adds a contact by hand (POST {"adr","event"}:
// a row without expiry; for extensions whose "euse" registers phones), and
// deletes one row by "id" ("event" "wakeup": an app registration) when
// the account holds it or is its target; DELETE answers "true" whatever it
// found.  The domain resource lists every binding with its seconds left
// (negative when past due; it deletes nothing) and the wake-up
// registrations.
//
// A hand-added contact is at most 512 bytes, holds no control byte and
// starts with "sip:", "sips:", "http:" or "https:" (it receives NOTIFYs
// and check-sync requests, so free text would aim the server's requests at
// any address or scheme); its event holds no control byte either.  Any
// other answers "false".
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_user_registration(http_request& connection, int32_t account, const str& method, const str& query,
                            const str& body);
void rest_domain_registrations(http_request& connection, int32_t domain, const str& method, const str& body);
// Whether a contact given by hand may be stored.
bool hand_contact_allowed(const str& contact);
