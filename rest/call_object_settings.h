// Call objects addressed by their account over REST, for the
// administrators of the object's domain:
//
// - /rest/attendant/{account}/settings and /rest/ivrnode/{account}/settings:
//   GET every column of the object's row (empty ones as "") and "primary",
//   its name; POST or PUT a JSON object sets the members that name columns
//   (a member that is no string stores ""; "primary" and unknown names
//   change nothing) and answers "{}"; a body that is no JSON object is 404.
// - /rest/conference/{account}/list: GET the conference's schedules in row
//   order: name, "mod" (the moderator's name), "start" and "end" as
//   numbers, status and "rec".
//
// Main thread, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_attendant_settings(http_request& connection, int32_t account, const str& method, const str& body);
void rest_ivrnode_settings(http_request& connection, int32_t account, const str& method, const str& body);
void rest_conference_list(http_request& connection, int32_t account, const str& method, const str& body);
