// WBXML (WAP Binary XML 1.3) as ActiveSync speaks it: the three request
// bodies the client sends, built as fixed bytes with the texts spliced in,
// and the renderer that turns an answer into XML text for the light XML
// reader (core/xml.h).
//
// The renderer knows six ActiveSync code pages (AirSync, Contacts,
// Calendar, FolderHierarchy, Contacts2, AirSyncBase), each with the tags
// the client reads, and only the global tokens SWITCH_PAGE, END and STR_I;
// anything else (another page or tag, attributes, string tables, OPAQUE,
// entities, extensions) makes the whole rendering empty.  A tag sent
// without the content bit is opened like any other and closed by the next
// END, as the readers of the answers expect (`MoreAvailable`).
//
// Answers are outside input: texts are written with "&", "<" and ">"
// escaped, so a text can never become markup (`wbxml_text` reads them
// back); at most `wbxml_max_depth` elements are open at once and the output
// stays below `wbxml_max_output` bytes, or the rendering is empty.  One
// linear pass, no recursion.  Pure functions.
#pragma once

#include <cstdint>

#include "core/str.h"

constexpr int wbxml_max_depth = 64;
constexpr int wbxml_max_output = 16 * 1024 * 1024;

// The tag name of the token (content and attribute bits cleared) on the
// code page; empty when the page or the token is unknown.
str wbxml_tag_name(int page, int token);

// The XML text of the document; empty when it cannot be rendered.
str wbxml_to_xml(const str& document);

// A rendered text as it was sent: "&lt;", "&gt;" and "&amp;" read back.
str wbxml_text(const str& rendered);

// FolderSync with sync key "0".
str wbxml_folder_sync_body();
// Sync of one collection with a sync key, asking for nothing else.
str wbxml_sync_body(const str& sync_key, const str& collection_id);
