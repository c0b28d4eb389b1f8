// The binary framing of CSTA XML over TCP, in both directions.
//
// A frame is two zero bytes, the total length of the frame (these 8 header
// bytes included) as 16 bits big-endian, a 4-character invoke id that the
// answer repeats, then the XML message.  The largest frame is therefore
// 65,535 bytes, which bounds what one request can make us buffer.  A
// document too long for one frame is never sent with a wrapped length: it
// is dropped with a log line, and the caller sends nothing.
//
// Reading treats the input as hostile: a length field below the header's
// own 8 bytes cannot be consumed as a frame and is reported as such, so
// that the link closes the connection instead of losing step with the
// stream.
#pragma once

#include <cstdint>

#include "core/str.h"

constexpr int32_t csta_header_length = 8;
constexpr int32_t csta_max_frame_length = 65535;
// The default namespace of every CSTA document the link writes.
constexpr const char* csta_namespace = "http://www.ecma-international.org/standards/ecma-323/csta/ed4";

enum class csta_frame_result {
    complete,    // header and XML taken off the front of the input
    incomplete,  // wait for more input; the input is unchanged
    bad_length,  // the length field is below 8; the input is unchanged
};

// Takes the first frame off the front of `input`: its 8-byte header and its
// XML text.  Input of 8 bytes or fewer is incomplete.
csta_frame_result csta_next_frame(str& input, str& header, str& xml);
// The frame of an XML message under a 4-character invoke id; empty (and
// logged) when the message does not fit one frame.
str csta_frame_message(const str& invoke_id, const str& xml);
// The CSTAErrorCode document carrying the value as its operation error.
str csta_error_code_xml(const str& value);
// That document framed under the invoke id of a request's header.
str csta_error_response(const str& header, const str& value);
