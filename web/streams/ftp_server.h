// The FTP server for phones: any user name and password are accepted, and
// every file a phone asks for (SIZE, RETR) is generated for it from the
// template that the model script chooses (provisioning/tftp_device_lookup.h).
// Only passive mode carries data: PASV opens a data listener on a port the
// system chooses, on the control connection's local address only, and RETR
// sends the file on the connection accepted there from the control
// connection's own peer address, then closes it.
//
// The session lives in the control connection's `params`: "username",
// "cwd" (the directory prefix that CWD builds), "socket" (the passive
// listener's port), "filename" and "content" (the file generated last, so
// that SIZE then RETR of one name generates it once).  A command line
// longer than `ftp_line_limit` without a line feed ends the connection.
//
// Control half, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

struct http_request;

constexpr int32_t ftp_line_limit = 4096;

// Answers the complete command lines waiting in the connection's input.
void process_ftp(http_request& connection);
