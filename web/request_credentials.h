// The record of a request's Basic credentials that the connection keeps
// while it serves that request: read, and whom they name, in
// web/http/basic_credentials.h.
//
// Main thread, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

struct basic_credentials {
    bool read = false;             // filled from `head`
    str head;                      // the request head they were read from
    bool present = false;          // the head has a non-empty "Authorization" header
    bool basic_scheme = false;     // whose scheme word is exactly "Basic"
    str user;                      // the decoded name
    str password;                  // the decoded text after the name's ":"
    bool failure_decided = false;  // a refused check of the request settled whether it counts as a failed login
};
