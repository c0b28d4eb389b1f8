// /rest/domain/{domain}/account/{account}/user_settings: the settings of
// one account that its user sees and changes: a few "users" columns, for an
// extension most of its "extensions" columns, two permissions, the OAuth
// connections and the domain's emergency numbers.  A change is stored with
// a change-log entry and can start work elsewhere: do-not-disturb, the
// emergency caller-ID event, contact synchronisation, OAuth codes, the
// emergency location.
//
// Anyone `rest_is_user` admits may read and write, but a caller who is not
// an administrator of the domain writes only the columns the resource
// shows and the user's own secrets (rest/user_setting_columns.h); other
// column names are ignored like unknown ones.  Nobody writes "alias",
// "domain", "type", "id", "disabled" or "user" here.  Encrypted columns
// appear in the change log as "********".
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_user_settings(http_request& connection, int32_t domain, int32_t account, const str& method, const str& body,
                        const str& query);
