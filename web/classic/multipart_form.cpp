// Multipart form bodies (see the header).
#include "web/classic/multipart_form.h"

#include <string_view>

#include "core/format.h"
#include "core/log.h"
#include "core/message_framing.h"
#include "core/quoted_text.h"
#include "web/classic/form_processing.h"
#include "web/http_request.h"

namespace {
const str& blank_tab() {
    static const str set(" \t");
    return set;
}

// Stores one part: its field name from the Content-Disposition, its
// content without the blanks and tabs at its ends.
void store_part(const str& part, std::map<str, str>& params, int32_t domain) {
    const str head = message_head(part);
    // A part without a head has no field description, so its bytes are not taken as content.
    const str content = head.empty() ? str() : message_body(part);
    const str disposition = header_value(head, "content-disposition", {}, ':', whitespace_str.view());
    const int semicolon = disposition.find_char(';');
    // The disposition type before the first semicolon is cut off, so that only parameters are
    // searched for "name". From "form-data; name=a" the search sees "name=a". Without a semicolon
    // the name is empty.
    const str name = semicolon < 0 ? str()
                                   : get_param_value(disposition.mid(semicolon + 1).trim_set(whitespace_str),
                                                     str("name"), ';');
    const str value = content.trim_set(blank_tab());
    if (value.length() != content.length())
        log_domain_message(log_category::webserver, 6, domain, "Removing whitespace in %d bytes (field name %s)",
                           format_arg_int(content.length()), format_arg_str(name));
    // Two parts named "ids[]" with the values 4 and 7 leave " 4 7" under "ids". The text is
    // appended to whatever the parameter already holds, and the first value has a blank before it
    // too.
    if (name.ends_with(str("[]"))) {
        str& collected = params[name.left(name.length() - 2)];
        collected += ' ';
        collected += value;
    } else {
        params[name] = value;
    }
}
}  // namespace

bool read_multipart_form(const str& body, const str& boundary, std::map<str, str>& params, int32_t domain) {
    const std::string_view text = body.view();
    const std::string_view b = boundary.view();
    const std::string delimiter = "\r\n--" + std::string(b);
    // An empty boundary counts as not found, since the search would otherwise accept a bare line
    // of dashes. Both refusals come before the first part is stored, which is what keeps the
    // parameters untouched on failure.
    const size_t closing = b.empty() ? std::string_view::npos : text.find(delimiter + "--");
    if (closing == std::string_view::npos) {
        log_domain_message(log_category::webserver, 3, domain, "multipart/form-data: Could not find end %s in body",
                           format_arg_str(boundary));
        return false;
    }
    // The first delimiter may stand at the very start of the body with no line end before it, so
    // the search drops the leading CR LF. Only the text before the closing delimiter is searched.
    const size_t opening = text.substr(0, closing).find(delimiter.substr(2));
    if (opening == std::string_view::npos) {
        log_domain_message(log_category::webserver, 3, domain,
                           "multipart/form-data: Could not find the first boundary %s in body",
                           format_arg_str(boundary));
        return false;
    }
    // With the boundary "XY" at offset 0, the first part begins at 2 + 4 = 6.
    size_t at = opening + b.size() + 4;  // "--", the boundary and the line end
    while (at < closing) {
        size_t next = text.find(delimiter, at);
        // The closing delimiter begins with the ordinary one, so the last part ends at it as well,
        // and the step beyond it then ends the loop.
        if (next == std::string_view::npos || next > closing) next = closing;
        store_part(body.substr(static_cast<int>(at), static_cast<int>(next - at)), params, domain);
        at = next + delimiter.size();
    }
    return true;
}

void parse_multipart_form(http_request& c, const str& page, const str& body, const str& boundary) {
    // The page's action runs only after the whole body has been read, so it never sees half a
    // form.
    if (!read_multipart_form(body, boundary, c.params, c.domain_id)) {
        c.send_error_page(str("400 Bad Request"), str("Bad Request"), str("The form could not be read."));
        return;
    }
    post_file(c, page);
}
