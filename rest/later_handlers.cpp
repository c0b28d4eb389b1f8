// Stand-in for the REST resources that are not built yet.
#include "rest/later_handlers.h"

#include "web/http_request.h"

#define CALVORN_REST_STAND_IN(name, ...) \
    void name(http_request& connection, __VA_ARGS__) { connection.send_response(404, str("Not Found"), str(), str()); }
CALVORN_REST_LATER_HANDLERS(CALVORN_REST_STAND_IN)
#undef CALVORN_REST_STAND_IN
