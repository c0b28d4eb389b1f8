// The forms that edit the web interface itself: an edited copy of a page
// or description file ("templates"), translation lines of a page in one
// language ("translation"), and the session's translation edit mode
// ("edit_texts").
//
// Control half, under ctrl_run_mutex, inside one request.
#pragma once

struct http_request;

// Each runs once its row (web/classic/form_processing.cpp) let the session
// in: its tier and rule are not asked again here.
//
// "content" becomes the copy of "page" for the connection's domain and user
// (the system's for neither); the row serves the administrators of the
// connection's domain and above.  The page name must be a safe file name,
// a system file that the server runs is the super administrator's alone,
// and a domain or a user gets no copy of a script (`is_page_script`).  A
// description file is reloaded at once.
void save_page_template(http_request& connection);
// "content" lines "item: text" stored for "page" in "lang"; the row serves
// the super administrator alone.
void save_translation_lines(http_request& connection);
// The session's "editmode" follows the parameter, then the latest texts
// are asked of the translation portal.
void switch_edit_mode(http_request& connection);
