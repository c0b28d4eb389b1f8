/*
 * Cuts CSTA frames out of a byte stream and builds outgoing ones. A frame is two zero bytes, a
 * two-byte length with the high byte first, the invoke id and the XML document; the length counts
 * the header too.
 */
#include "web/streams/csta_frames.h"

#include "core/escape.h"
#include "core/format.h"
#include "core/log.h"

csta_frame_result csta_next_frame(str& input, str& header, str& xml) {
    if (input.length() <= csta_header_length) return csta_frame_result::incomplete;
    int32_t length = input.at(2) << 8 | input.at(3);
    if (length < csta_header_length) return csta_frame_result::bad_length;
    // Input is left untouched until the whole frame has arrived, so the caller can append more
    // bytes and call again.
    if (input.length() < length) return csta_frame_result::incomplete;
    header = input.left(csta_header_length);
    xml = input.substr(csta_header_length, length - csta_header_length);
    input = input.mid(length);
    return csta_frame_result::complete;
}

str csta_frame_message(const str& invoke_id, const str& xml) {
    // The 4 covers the zero bytes and the length field: a 4-byte id and 100 bytes of XML give 108.
    int32_t length = invoke_id.length() + xml.length() + 4;
    if (length > csta_max_frame_length) {
        log_message(log_category::csta, 2, "CSTA document of %d bytes too long for one frame",
                    format_arg_int(xml.length()));
        return str();
    }
    str out;
    out += '\0';
    out += '\0';
    // A length of 300 goes out as the bytes 1 and 44.
    out += static_cast<char>(length >> 8 & 0xff);
    out += static_cast<char>(length & 0xff);
    out += invoke_id;
    out += xml;
    return out;
}

str csta_error_code_xml(const str& value) {
    return str(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<CSTAErrorCode xmlns=\"%s\">\r\n<operation>%s</operation>"
        "\r\n</CSTAErrorCode>",
        format_arg_cstr(csta_namespace), format_arg_str(xml_escape(value)));
}

str csta_error_response(const str& header, const str& value) {
    // Bytes 4 to 7 of the request's header are its invoke id, repeated so that the answer can be
    // matched to it.
    return csta_frame_message(header.substr(4, 4), csta_error_code_xml(value));
}
