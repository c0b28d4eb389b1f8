// The page templates of the classic web interface: the static-file server
// hands every page (".htm", ".html", ".xml", ".txt") to
// `process_page_template`, which writes it with its markers expanded into
// one piece of the connection's reply body (the markers are found once per
// text and the texts of plain items once per language:
// web/classic/parsed_templates.h).  Markers are only in lower case, exactly as
// written:
//
//   {lng ITEM}         the translated text of ITEM in the session's
//                      language, with "{property}" session values filled
//                      in; "*" before ITEM: JSON mode (the text
//                      JSON-escaped), "$": quoted mode (edit mode shows
//                      the item's name)
//   [[#file NAME]]     the file NAME of the Host's domain, expanded in turn
//   [[#version]]       the web version tag of the account, else of the
//                      domain, else of the system
//                      (web/files/web_version_tags.h)
//   [[#version WORD]]  build date, time, platform ("os") or version number
//   [[#domain google_signin_id]]  that column of the Host's domain
//   [[ITEM words...]]  the translated text of ITEM with "{0}", "{1}", ...
//                      replaced by the session values the words name
//   {loop start TYPE}BODY{loop end}  BODY once per entry of the user's
//                      call list or address book (web/classic/template_loops.h)
//
// A marker that is not closed ends the expansion: the rest of the text,
// from the marker on, is copied unchanged.  In edit mode (session property
// "editmode" "true") every translated text carries its edit link and the
// page's items are listed for the translation form.
//
// Values that come from sessions, callers and address books are
// XML-escaped in the page (JSON-escaped with the text in JSON mode); the
// dictionary's texts are not, as they may hold mark-up.  A value is never
// expanded again, and includes nest at most `include_depth_limit` levels,
// so no template or value can make the expansion run away.
//
// Control half, under ctrl_run_mutex, inside one web request.
#pragma once

#include <map>

#include "core/str.h"

struct http_request;

constexpr int32_t include_depth_limit = 8;

// How item parameters go into a text: XML-escaped for a page, raw for a
// text that its user escapes itself (JSON mode, REST answers).
enum class inserted_values { xml_escaped, raw };

// Appends the expansion of the template to the connection's `page_output`
// as one piece; nothing more once the connection's reply status is not 200.
void process_page_template(http_request& connection, const str& text, const str& page_file_name);
// The text of the item in the connection's language (the session's
// "lang", else `language_web`, else "en"); an item with further words has
// its parameters filled from the session.
str page_item_text(http_request& connection, const str& file, const str& item, inserted_values values);
// The translation of the item's first word with "{0}", "{1}", ... replaced,
// each at its first occurrence, by the properties that the further words
// name, until a placeholder is missing.
str expand_item_parameters(const str& file, const str& item, const str& language, const std::map<str, str>& properties,
                           inserted_values values);
