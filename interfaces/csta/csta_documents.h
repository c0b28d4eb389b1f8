// What every CSTA document of the server shares: the namespaces the ECMA
// standards publish (ECMA-323 editions, the ECMA-354 application session),
// the invoke id of unsolicited messages, the framing of a reply under its
// request's invoke id, and the empty positive responses.
//
// Documents begin with the XML declaration and CR LF, separate their lines
// by CR LF and end with the root's end tag, without a line end.
#pragma once

#include "core/str.h"
#include "web/streams/csta_frames.h"

// ECMA-323 edition 2, under ECMA's earlier web address.
constexpr const char* csta_ed2_namespace = "http://www.ecma.ch/standards/ecma-323/csta/ed2";
constexpr const char* csta_ed3_namespace = "http://www.ecma-international.org/standards/ecma-323/csta/ed3";
// Edition 4 is `csta_namespace` (web/streams/csta_frames.h).
constexpr const char* csta_ed5_namespace = "http://www.ecma-international.org/standards/ecma-323/csta/ed5";
constexpr const char* csta_ed6_namespace = "http://www.ecma-international.org/standards/ecma-323/csta/ed6";
constexpr const char* csta_session_namespace = "http://www.ecma-international.org/standards/ecma-354/appl_session";
constexpr const char* xml_schema_instance_namespace = "http://www.w3.org/2001/XMLSchema-instance";
constexpr const char* xml_declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// The invoke id of events and of every message the server sends on its own.
constexpr const char* event_invoke_id = "9999";

// The document framed under the invoke id of the request's 8-byte header.
str csta_reply(const str& header, const str& xml);
// The empty positive response named after a request ("HoldCallResponse").
str csta_empty_response(const str& name);
