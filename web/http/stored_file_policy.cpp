// The policy of answers that carry stored files (see the header).
#include "web/http/stored_file_policy.h"

#include "core/script_names.h"

namespace {
constexpr const char* download_lines =
    "Content-Security-Policy: sandbox; default-src 'none'\r\nContent-Disposition: attachment\r\n";

// The media type: before its parameters, trimmed, lower-cased.
str media_type_of(const str& content_type) { return content_type.field(0, ';').trim_set(whitespace_str).to_lower(); }

// A type that browsers show as a document able to run script.
bool is_script_document_type(const str& type) {
    for (const char* t : {"text/html", "text/xml", "text/xsl", "application/xml", "multipart/related"})
        if (type == t) return true;
    return type.ends_with("+xml");
}

// A page copy as the web server serves pages: ".htm" or ".html" exactly.
bool is_page_copy(const str& name, const str& type) {
    return type == "text/html" && (name.ends_with(".htm") || name.ends_with(".html"));
}
}  // namespace

const char* stored_file_lines(const file_origin& origin, const str& name, const str& content_type) {
    if (!origin.stored) return "";
    const str type = media_type_of(content_type);
    if (is_page_copy(name, type)) return "";
    const bool document = is_script_document(name) || is_script_document_type(type);
    return document && origin.tier != access_tier::super_admin ? download_lines : stored_file_policy_line;
}
