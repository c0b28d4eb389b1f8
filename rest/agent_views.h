// What agents and their supervisors see of agent groups:
//  - /rest/user/{account}/acdinfo: "info=groups" the groups the user is an
//    agent or manager of; "info=agents&group=G" the agents of G with their
//    login state and the managers of G; "info=wait&group=G" G's estimated
//    waiting time and queue length; every other question goes to the
//    statistics script, which answers later through `acd_info_answer`;
//  - /rest/user/{account}/acdcalls?acd=G: the calls that G holds now, for
//    its agents and managers.
//
// While no script takes it (no engine, no getAcdInfo, or one that fails),
// a question for the script is answered 404 at once rather than left to
// the idle timer.
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_user_acdinfo(http_request& connection, int32_t account, const str& method, const str& body, const str& query);
void rest_user_acdcalls(http_request& connection, int32_t account, const str& method, const str& body,
                        const str& query);
// The script's answer to the question that connection asked: sent once,
// while that connection still waits for it; dropped otherwise.
void acd_info_answer(int32_t connection_id, const str& text);
