// Static files of the web root: content types by extension, and the
// services that serving a file needs from the layers above (the page
// template processor, byte ranges).  `http_request::serve_file` itself is
// in web/http/static_files.cpp.
#pragma once

#include "core/str.h"
#include "web/files/web_file_store.h"

#include <cstdint>

struct http_request;

// Filled by the classic web interface and the REST file answers.  An empty
// slot: a page is sent as it is, and no request has a usable range.
struct static_file_services {
    // Expands a page into the connection's `page_output`; in edit mode it
    // appends the page file and item of each translatable item to
    // `edit_items`.
    void (*process_page_template)(http_request& connection, const str& content, const str& path) = nullptr;
    // Answers a request that carries a byte range; false when it has none
    // that can be served.
    bool (*send_file_range)(http_request& connection, const str& content, const str& last_modified) = nullptr;
};
static_file_services& static_file_services_to_install();

// The content type of a file name by its last four, then three characters
// (case-sensitive): images, style sheets, audio, scripts; else
// "application/octet-stream".
str mime_type_by_extension(const str& name);

// The content type of a file of a folder, which the request dispatcher
// answers from the web file store as it is (the pages of the client's
// folders, such as its user guide "doc/user-guide.html"): a page ending
// exactly in ".htm" or ".html" is "text/html", so that it shows and
// carries the page policy rather than downloading; any other file as
// `mime_type_by_extension` says.
str folder_file_type(const str& name);

// Whose stored copies of a web file a request sees (domain and account, 0
// for none), and of those only the copies stored by the session's own
// tier or a higher one (web/files/web_file_store.h): the super and the system
// administrators see the system's copies only, also while they work on a
// domain, the super administrator only its own of them; a domain's
// administrator sees its domain's and the system's, no account's; a user
// also its own account's.  Every script or module a page loads
// (`is_page_script`) comes from the system's copies only.  Before a
// sign-in, whatever its Host, every file (pages, the parts they include,
// scripts, style sheets, pictures, fonts, the data pages read) is the
// shipped one or the super administrator's copy, since the super
// administrator may be the one reading it: a tenant's or a system
// administrator's copy never styles or fills a sign-in page.
web_copy_owner viewer_copy_owner(const http_request& c, const str& path);
