// The documents of the CSTA requests in SOAP (see the header).
#include "interfaces/soap/soap_csta_documents.h"

#include "core/format.h"
#include "web/streams/csta_frames.h"

// Builds the XML answers for CSTA requests as plain text, from the inside out. The list item is a
// fragment for a caller's response element, while the empty response and the fault pass their
// element to soap_csta_response, which adds the envelope. That function inserts the element
// unescaped, so values must have been escaped when the element was built.
str soap_csta_response(const str& element) {
    return str(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
        "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope\" xmlns:csta=\"%s\"><SOAP-ENV:Body>%s"
        "</SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n",
        format_arg_cstr(csta_namespace), format_arg_str(element));
}

str soap_csta_empty_response(const char* name) {
    return soap_csta_response(str("<csta:%s></csta:%s>", format_arg_cstr(name), format_arg_cstr(name)));
}

str soap_csta_forward_list_item(const char* type, const char* status, const str& destination, int32_t ring_count) {
    // A count of 0 leaves the whole element out. The finished piece goes in with %s below, since
    // %m would escape its tags.
    str ring = ring_count == 0 ? str() : str("<csta:ringCount>%d</csta:ringCount>", format_arg_int(ring_count));
    return str(
        "<csta:forwardListItem><csta:forwardingType>%m</csta:forwardingType><csta:forwardStatus>%m"
        "</csta:forwardStatus><csta:forwardDN>%m</csta:forwardDN>%s</csta:forwardListItem>",
        format_arg_str(str(type)), format_arg_str(str(status)), format_arg_str(destination), format_arg_str(ring));
}

str soap_csta_fault(const char* value) {
    // The error value, such as "privilegeViolation", becomes the text of csta:operation.
    return soap_csta_response(
        str("<SOAP-ENV:Fault><SOAP-ENV:faultcode>Client</SOAP-ENV:faultcode><SOAP-ENV:faultstring>CSTA Error"
            "</SOAP-ENV:faultstring><SOAP-ENV:detail><csta:CSTAErrorCode xmlns:csta=\"%s\"><csta:operation>%m"
            "</csta:operation></csta:CSTAErrorCode></SOAP-ENV:detail></SOAP-ENV:Fault>",
            format_arg_cstr(csta_namespace), format_arg_str(str(value))));
}
