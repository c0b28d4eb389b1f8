// Stand-in for the REST resources that are not built yet.
//
// Every handler that the route tables name and no folder defines yet is
// declared here and answers 404 "Not Found" with an empty content type and
// body.  A resource that lands moves its declaration to its own header and
// leaves this list.
#pragma once

#include <cstdint>
#include <list>

#include "core/str.h"

struct http_request;

// Name, then the argument types after the connection.
#define CALVORN_REST_LATER_HANDLERS(X)                                                                    \
    X(rest_system_failover, const str&, const str&)                                                       \
    X(rest_system_administrators, const str&, const str&)                                                 \
    X(rest_system_config, const str&, const str&, const str&)                                             \
    X(rest_system_certs, const str&, const str&, const str&)                                              \
    X(rest_system_visibility, const str&, const str&)                                                     \
    X(rest_system_css, const str&)                                                                        \
    X(rest_system_localization, const str&, const str&, const str&)                                       \
    X(rest_system_langedit, const str&, const str&, const str&)                                           \
    X(rest_system_pagetemplate, const str&, const str&, const str&)                                       \
    X(rest_system_pagedefault, const str&, const str&, const str&)                                        \
    X(rest_system_translation, const str&, const str&, const str&, const std::list<str>&)                 \
    X(rest_system_help, const str&, const str&, const str&, const std::list<str>&)                        \
    X(rest_system_dict, const str&, const str&, const str&, const str&, const str&)                       \
    X(rest_user_chat_history, int32_t, const str&, const str&)                                            \
    X(rest_user_im, int32_t, const str&, const str&, const str&)                                          \
    X(rest_user_chat, int32_t, const str&, const str&, const str&, const str&)                            \

#define CALVORN_REST_DECLARE(name, ...) void name(http_request& connection, __VA_ARGS__);
CALVORN_REST_LATER_HANDLERS(CALVORN_REST_DECLARE)
#undef CALVORN_REST_DECLARE
