// The answers of the CSTA requests carried in SOAP: one document each, the
// XML declaration, a SOAP-ENV envelope binding the prefix csta to ECMA-323
// edition 4, and the response element or a SOAP Fault whose detail is a
// CSTAErrorCode with the error value; no line breaks but the CR LF at the
// end.  Values are escaped; forwarding list items go in as elements.
//
// Pure text work.
#pragma once

#include <cstdint>

#include "core/str.h"

// The document around a response element.
str soap_csta_response(const str& element);
// The document of an empty response element of that name.
str soap_csta_empty_response(const char* name);
// One forwardListItem; the ring count only when it is not 0.
str soap_csta_forward_list_item(const char* type, const char* status, const str& destination, int32_t ring_count);
// The document of a Fault carrying the error value.
str soap_csta_fault(const char* value);
