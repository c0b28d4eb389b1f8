// Page templates parsed once: the markers of a template text (their meaning
// is in web/classic/page_templates.h) are found and classified once and kept
// per file name while the file's text stays the same, together with the
// dictionary texts of its plain items, resolved once per language while the
// dictionary stays the same.  A page of the classic interface then costs a
// walk over its markers per request, with no search of its text and no
// dictionary lookup.
//
// The kept form is checked against the text of every request: the same
// buffer (a `str` shares its buffer, which is never written while shared)
// or the same bytes; a different text is parsed again and replaces it, so
// a stored copy, a directory file or a new data archive takes effect on
// the next request.  A kept form is shared (`std::shared_ptr`): a page
// that includes itself, or a name that is replaced while a request is
// expanding it, never frees a form in use.
//
// Bounds: `kept_templates_limit` names (then all are dropped and kept
// again as pages are asked for), `kept_languages_limit` languages a form.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/str.h"

constexpr int32_t kept_templates_limit = 512;
constexpr int32_t kept_languages_limit = 16;

enum class template_marker_kind {
    translated,     // {lng ITEM}: `item`, `json`, `quoted`
    item,           // [[ITEM words...]]: `item` (the whole trimmed content)
    include,        // [[#file NAME]]: `item` is NAME
    version,        // [[#version]]
    build,          // [[#version WORD]]: `item` is WORD
    signin_id,      // [[#domain google_signin_id]]
    nothing,        // [[#domain OTHER]]
    loop,           // {loop start TYPE}BODY{loop end}: `item` is TYPE, `body`
};

struct parsed_template;

struct template_marker {
    str before;  // the text from the previous marker's end to this marker
    template_marker_kind kind = template_marker_kind::nothing;
    str item;
    bool json = false, quoted = false;
    // A plain item (no parameter words) of {lng} or [[...]]: its place in
    // the resolved texts; -1 for every other marker.
    int32_t slot = -1;
    std::shared_ptr<const parsed_template> body;
};

struct parsed_template {
    std::vector<template_marker> markers;
    // The text after the last marker; from an unclosed marker on, the rest
    // of the text unchanged.
    str tail;
};

// The markers of the text; each plain item is appended to `plain_items`,
// its slot its index there.
parsed_template parse_page_template(const str& text, std::vector<str>& plain_items);

// The plain items' texts in one language: null for an item without entry.
// Valid while the dictionary is unchanged (`generation`).
struct resolved_texts {
    uint64_t generation = 0;
    std::vector<const str*> texts;
};

struct kept_page_template {
    str text;
    str file;  // the page file key (`strip_file_extension` of the name)
    parsed_template parsed;
    std::vector<str> items;  // the plain items by slot
    int32_t output_length = 0;  // the longest expansion so far, to reserve
    std::map<str, std::shared_ptr<const resolved_texts>> languages;
};

// The kept form of the named file with this text, parsed when new or changed.
std::shared_ptr<kept_page_template> kept_page_template_of(const str& name, const str& text);
// Its plain items' texts in the language, looked up when the dictionary
// changed since (see `lookup_translation` for the fallbacks).
std::shared_ptr<const resolved_texts> resolve_page_texts(kept_page_template& kept, const str& language);
