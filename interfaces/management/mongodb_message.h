// The MongoDB wire messages the client speaks: OP_MSG (operation code 2013)
// both ways, with one kind-0 section and flag bits 0.
//
// A command for "<database>.$cmd" goes out as the caller's document with one
// string element "$db" appended (its length prefix raised); a document for
// any other "<database>.<collection>" is wrapped as {"insert": collection,
// "documents": [document], "$db": database}.  The caller's bytes are never
// changed otherwise.
//
// Replies are outside input: `read_mongodb_reply` looks only at the
// top-level elements of the first kind-0 section, skipping the element
// types it knows by their sizes; anything it cannot skip makes the reply
// unreadable, which counts as refused.
#pragma once

#include <cstdint>

#include "core/str.h"

constexpr int32_t mongodb_op_msg = 2013;
constexpr int32_t mongodb_header_size = 16;
// Declared lengths outside 16 .. this (the server's own limit for one
// message) end the connection.
constexpr int32_t mongodb_message_limit = 48000000;

// Little-endian int32 at `at`; 0 when the bytes run short.
int32_t mongodb_int32(const str& bytes, int at);
// The whole OP_MSG message for the full collection name and the document.
str mongodb_message(int32_t request_id, const str& full_collection, const str& document);

struct mongodb_reply {
    bool acknowledged = false;  // "ok" is 1 and there is no "writeErrors"
    str error;                  // "errmsg", or a word on why it was refused
};
// `message`: one whole message (header included) of operation code 2013.
mongodb_reply read_mongodb_reply(const str& message);
