// /rest/system/textedit: a plain editor of the working directory's files
// for the super administrator (never while `pw_pass` is empty).
//
//   GET ?path=P&move=M     renames P to M; "true"
//   GET ?path=P[&format=json]
//                          a directory: its entries, as JSON objects
//                          {"dir","name","size"} in listing order, or as
//                          text lines "D name size" ("D" or a blank, the
//                          name padded to the longest, the size in seven
//                          columns) sorted by name; a file: its bytes
//   POST ?path=P           writes the body to P (creating the directories
//                          above it), or deletes P when the body is empty;
//                          "true"
//
// The editor stays inside the working directory: "path" and "move" are
// relative names (an empty path is the working directory itself), and an
// absolute name, a ".." segment, a zero byte, a name whose existing part
// resolves (through symbolic links) outside the working directory, and an
// existing special file (device, FIFO, socket) are refused with 403
// "Permission Denied" and the log line "REST: Refused path %s"; nothing is
// touched then.  File-system failures do not change the answer; the file
// functions log them.  Any other method is logged ("REST: Unsupported
// call") and answered 404.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

struct http_request;

void rest_system_textedit(http_request& connection, const str& method, const str& body, const str& query);
