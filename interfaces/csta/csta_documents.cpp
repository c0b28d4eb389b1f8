/*
 * Builds framed replies and empty positive responses.
 */
#include "interfaces/csta/csta_documents.h"

#include "core/format.h"

// Characters 4 to 7 of the header hold the invoke id.
str csta_reply(const str& header, const str& xml) { return csta_frame_message(header.substr(4, 4), xml); }

str csta_empty_response(const str& name) {
    return str("%s<%s xmlns=\"%s\"/>", format_arg_cstr(xml_declaration), format_arg_str(name),
               format_arg_cstr(csta_namespace));
}
