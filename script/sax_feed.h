// The forgiving streaming XML tokenizer behind the scripts' saxWrite: a
// state machine over bytes that reports text, tags, attributes, comments,
// CDATA sections, the document type, other "<!" declarations and
// processing instructions as events, and never rejects input (malformed
// markup is ignored character by character or taken as text).
//
// The whole parser state is the plain value `sax_state`, which the caller
// keeps between chunks (scripts keep it in an object of their own), so
// that a document fed in pieces cut anywhere gives the same events as the
// document fed whole.  Text read after the last event stays in
// `text_node` and goes out with the next event.
//
// Scale and hazards: the input is outside data.  The buffers grow only
// with the bytes fed (the script host keeps them in script strings, under
// the engine's heap ceiling); the stack of open tags keeps at most
// `sax_tag_limit` names: a deeper start tag is still reported but not
// pushed.  Entities are not expanded beyond the five predefined ones, so
// no input multiplies.  No lock, no shared state.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"

constexpr int sax_tag_limit = 1024;

#define SAX_EVENTS(X)                           \
    X(text, "ontext", 1)                        \
    X(open_tag, "onopentag", 1)                 \
    X(close_tag, "onclosetag", 1)               \
    X(attribute, "onattribute", 2)              \
    X(open_cdata, "onopencdata", 0)             \
    X(cdata, "oncdata", 1)                      \
    X(close_cdata, "onclosecdata", 0)           \
    X(comment, "oncomment", 1)                  \
    X(doctype, "ondoctype", 1)                  \
    X(sgml_declaration, "onsgmldeclaration", 1) \
    X(processing_instruction, "onprocessinginstruction", 2)

enum class sax_event : uint8_t {
#define SAX_EVENT_ENUM(id, name, values) id,
    SAX_EVENTS(SAX_EVENT_ENUM)
#undef SAX_EVENT_ENUM
};

struct sax_event_row {
    const char* name;
    int values;  // how many of the event's texts are passed on
};
extern const sax_event_row sax_event_rows[];

// The states as numbers, as scripts store them; a number outside the table
// (only from a state a script made up) ignores every character.
struct sax_state {
    int32_t state = 0;
    str text_node;
    str sgml_decl;
    str tag_name;
    str proc_inst_name;
    str proc_inst_body;
    str cdata;
    str comment;
    str doctype;
    str attrib_name;
    str attrib_value;
    str entity;
    int32_t return_state = 0;
    int32_t entity_state = 0;
    bool saw_root = false;
    bool closed_root = false;
    uint8_t q = 0;          // the quote character of the quoted part being read
    std::vector<str> tags;  // open tags, outermost first
};

// Receives the events in document order while `sax_feed` runs; `b` is
// empty for events with one value.
class sax_handler {
public:
    virtual void event(sax_event e, const str& a, const str& b) = 0;

protected:
    ~sax_handler() = default;
};

// Runs the state machine over every byte of the chunk.
void sax_feed(sax_state& s, const str& chunk, sax_handler& handler);
