// Reading and writing the SOAP API's elements (see the header).
#include "interfaces/soap/soap_vocabulary.h"

#include "channel/message.h"
#include "core/format.h"
#include "core/log.h"
#include "core/xml.h"
#include "web/http/log_masking.h"

str soap_local_name(const str& tag) { return strip_colon_prefix(tag); }

std::vector<soap_child> soap_children(const str& content) {
    std::vector<soap_child> children;
    str buffer = content;
    while (!buffer.empty()) {
        str piece = xml_next_element(buffer);
        // Text in front of an element is no part of it.
        int open = piece.find_char('<');
        if (open < 0) continue;
        str element = piece.mid(open);
        xml_node node(element, 0);
        if (node.name().empty()) continue;
        if (static_cast<int>(children.size()) == soap_max_children) {
            log_message(log_category::soap, 2, "SOAP: more than %d elements in one element, the rest ignored",
                        format_arg_int(soap_max_children));
            break;
        }
        children.push_back(soap_child{soap_local_name(node.name()), node.text(), node.content(), element});
    }
    return children;
}

soap_parameters soap_parameter_map(const str& content) {
    soap_parameters parameters;
    for (const soap_child& child : soap_children(content)) parameters[child.name.to_lower()] = child.text;
    return parameters;
}

str soap_take(soap_parameters& parameters, const char* name) {
    auto found = parameters.find(str(name));
    if (found == parameters.end()) return str();
    str value = found->second;
    parameters.erase(found);
    return value;
}

str soap_reply(const char* element, const str& body) {
    return soap_envelope(
        str("<sns:%s>%s</sns:%s>", format_arg_cstr(element), format_arg_str(body), format_arg_cstr(element)));
}

str soap_ok(bool ok) { return str(ok ? "<Ok>true</Ok>" : "<Ok>false</Ok>"); }

str soap_index(int32_t id) { return str("<Index>%d</Index>", format_arg_int(id)); }

void soap_log(const char* format, const str& value) {
    log_message(log_category::soap, 5, format, format_arg_str(value));
}

void soap_log_invalid(const char* text, const str& content) {
    log_attached_lazy(log_category::soap, 5, [&] { return log_attached_line{str(text), mask_xml(content)}; });
}

void soap_log_parameter(const char* format, const str& name, const str& value) {
    log_message_lazy(log_category::soap, 9, [&] {
        return str(format, format_arg_str(name), format_arg_str(is_secret_name(name) ? str(log_mask) : value));
    });
}
