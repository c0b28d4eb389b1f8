// Reading CSTA requests: the child elements of a request's root element by
// their local names, and the device names and connection identifiers they
// carry.
//
// A name is compared after its namespace prefix is dropped (the text after
// the first colon, up to a further one) and after it is lower-cased, so
// "csta:callID" reads as "callid".  Texts are taken with the five XML
// entities decoded.  A child that occurs twice keeps its last value;
// children nobody asks for are passed over, so their order does not matter.
//
// Outside input: the content comes from a frame of the link, at most 65,535
// bytes.  Reading one level is one linear pass (xml_next_element, then each
// child's start tag); nothing recurses, and nested levels are read only
// where a request defines them, so no input costs more than a few passes
// over its own length.
//
// Pure functions of their arguments; no state.
#pragma once

#include <vector>

#include "core/str.h"

// A child element: its local name (lower-case), its name as written, its
// decoded text and its raw content.
struct csta_child {
    str name;
    str tag;
    str text;
    str content;
};

// The child elements of an element's content, in document order.
class csta_element {
public:
    explicit csta_element(const str& content);
    // The decoded text, or the raw content, of the last child of that local
    // name (lower-case); empty when there is none.
    str text(const char* name) const;
    str content(const char* name) const;
    const std::vector<csta_child>& children() const { return children_; }

private:
    const csta_child* last(const char* name) const;
    std::vector<csta_child> children_;
};

// An element name without its namespace prefix, lower-cased.
str csta_local_name(const str& name);
// The account name a device text gives: the text before its first "@"
// (leading "@" passed over), ending also at a CR or LF.
str csta_device_name(const str& text);

// A connection identifier: the "callid" (whole) and the "deviceid" (its
// device name) of an element's content.
struct csta_connection {
    str call_id;
    str device;
};
csta_connection csta_read_connection(const str& content);
