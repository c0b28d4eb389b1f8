// The tokenizer's state machine: one function per group of states, each
// taking one byte.  State numbers are those stored in scripts' state
// objects, so they are fixed.
#include "script/sax_feed.h"

#include <cstring>

// Indexed by the value of a sax_event: this table and the enum both expand SAX_EVENTS, so a new
// event goes into that list and the two stay in step.
const sax_event_row sax_event_rows[] = {
#define SAX_EVENT_ROW(id, name, values) {name, values},
    SAX_EVENTS(SAX_EVENT_ROW)
#undef SAX_EVENT_ROW
};

namespace {

// Plain int32_t constants, so they compare with sax_state::state without casts. A new state needs
// an unused number, since renumbering would change the meaning of a stored state, and a case both
// in step() and in its group's function; otherwise a default branch drops its bytes and the
// machine never leaves it.
enum : int32_t {
    begin = 0,
    text = 1,
    text_entity = 2,
    open_waka = 3,
    sgml_decl = 4,
    sgml_decl_quoted = 5,
    doctype = 6,
    doctype_quoted = 7,
    doctype_dtd = 8,
    doctype_dtd_quoted = 9,
    comment = 11,
    comment_ending = 12,
    comment_ended = 13,
    cdata = 14,
    cdata_ending = 15,
    cdata_ending_2 = 16,
    proc_inst = 17,
    proc_inst_body = 18,
    proc_inst_ending = 19,
    open_tag = 20,
    open_tag_slash = 21,
    attrib = 22,
    attrib_name = 23,
    attrib_name_saw_white = 24,
    attrib_value = 25,
    attrib_value_quoted = 26,
    attrib_value_closed = 27,
    attrib_value_unquoted = 28,
    attrib_value_entity_q = 29,
    attrib_value_entity_u = 30,
    close_tag = 31,
    close_tag_saw_white = 32,
};

bool is_white(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_quote(uint8_t c) { return c == '"' || c == '\''; }
bool is_letter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
// Names are ASCII only: a byte of 0x80 or above starts no name, so a tag that begins with a
// non-ASCII UTF-8 letter is taken as text.
bool is_name_start(uint8_t c) { return c == ':' || c == '_' || is_letter(c); }
bool is_name(uint8_t c) { return is_name_start(c) || is_digit(c) || c == '-' || c == '.'; }
bool is_entity(uint8_t c) { return c == '#' || is_digit(c) || is_letter(c); }

// Whether `head` followed by the byte equals the word (upper-cased first
// when `fold`), without building the longer text.
bool extends_to(const str& head, uint8_t c, const char* word, bool fold) {
    int n = head.length();
    // With the length tested first, a word matches only on its exact last byte, and word[n] below
    // is in range.
    if (n + 1 != static_cast<int>(strlen(word))) return false;
    // Only the input byte is folded, so a word passed with `fold` has to be in upper case.
    auto same = [fold](uint8_t a, char b) { return (fold && a >= 'a' && a <= 'z' ? a - 32 : a) == uint8_t(b); };
    for (int i = 0; i < n; ++i)
        if (!same(uint8_t(head.at(i)), word[i])) return false;
    return same(c, word[n]);
}

// A name outside the five comes back unchanged; its '&' and ';' were never collected, so "&nbsp;"
// becomes "nbsp".
str resolve_entity(const str& name) {
    if (name == "amp") return str("&");
    if (name == "gt") return str(">");
    if (name == "lt") return str("<");
    if (name == "quot") return str("\"");
    if (name == "apos") return str("'");
    return name;
}

// Holds references only: whatever must survive a chunk boundary is in sax_state, so each call of
// sax_feed can make a new machine. step() picks the function for the current state's group, which
// consumes the byte and never returns to an earlier one. A marker of several bytes, such as "]]>",
// therefore has a state for each part read, and when the next byte does not fit, the part held
// back is put into the buffer by hand.
class machine {
public:
    machine(sax_state& s, sax_handler& handler) : s_(s), handler_(handler) {}

    void feed(const str& chunk) {
        const char* bytes = chunk.view().data();
        int n = chunk.length();
        for (int i = 0; i < n; ++i) {
            if (s_.state == text) {
                // A run of plain text is taken in one step.
                int end = i;
                while (end < n && bytes[end] != '<' && bytes[end] != '&') ++end;
                if (end > i) s_.text_node.append(bytes + i, end - i);
                // The chunk ended inside text; the run waits in text_node and may go on in the
                // next chunk.
                if (end == n) break;
                i = end;
            }
            step(uint8_t(bytes[i]));
        }
    }

private:
    // Every event goes out through here, so text read so far is reported first and document order
    // is kept. For 'x<a b="1">' the handler gets the text x, the attribute b, then the open tag a.
    void emit(sax_event e, const str& a = str(), const str& b = str()) {
        if (!s_.text_node.empty()) {
            str pending = s_.text_node;
            s_.text_node.clear();
            handler_.event(sax_event::text, pending, str());
        }
        handler_.event(e, a, b);
    }

    // Runs as soon as an attribute is complete, hence before the open_tag event of its element.
    // The buffers are cleared after the event because emit() passes references to them.
    void emit_attribute() {
        emit(sax_event::attribute, s_.attrib_name, s_.attrib_value);
        s_.attrib_name.clear();
        s_.attrib_value.clear();
    }

    // Called at the '>' of a start tag. For a self-closing tag the name and the state are left
    // alone, because close() runs next: it needs tag_name to find the entry to close, and sets the
    // state itself.
    void open(bool self_closing) {
        if (static_cast<int>(s_.tags.size()) < sax_tag_limit) s_.tags.push_back(s_.tag_name);
        s_.saw_root = true;
        emit(sax_event::open_tag, s_.tag_name);
        if (!self_closing) {
            s_.state = text;
            s_.tag_name.clear();
        }
        s_.attrib_name.clear();
        s_.attrib_value.clear();
    }

    // Reports close tags from the innermost outward until one matches tag_name. With a, b and c
    // open, "</b>" reports c and b and leaves a open; a name that is not on the stack closes all
    // of it.
    void close() {
        if (s_.tag_name.empty()) {
            s_.text_node.append("</>", 3);
        } else {
            while (!s_.tags.empty()) {
                str top = s_.tags.back();
                bool matches = top == s_.tag_name;
                emit(sax_event::close_tag, top);
                s_.tags.pop_back();
                if (matches) break;
            }
            if (s_.tags.empty()) s_.closed_root = true;
            s_.tag_name.clear();
            s_.attrib_value.clear();
            s_.attrib_name.clear();
        }
        s_.state = text;
    }

    // States 2, 29 and 30.
    void entity_step(uint8_t c, int32_t back) {
        // Both fields are written on every byte from the current state and `back`, so values
        // stored in them earlier do not steer the machine.
        s_.return_state = back;
        s_.entity_state = s_.state;
        str& target = s_.entity_state == text_entity ? s_.text_node : s_.attrib_value;
        if (c == ';') {
            target += resolve_entity(s_.entity);
            s_.entity.clear();
            s_.state = back;
        } else if (is_entity(c)) {
            s_.entity.append(char(c));
        } else {
            // Not an entity after all: the '&', the characters collected and this byte are kept
            // literally, so "a & b" reads as written.
            target.append('&');
            target += s_.entity;
            target.append(char(c));
            s_.entity.clear();
            s_.state = back;
        }
    }

    void step(uint8_t c) {
        switch (s_.state) {
            // No transition leads back to this state, so white space is dropped only at the very
            // start of the document; between later tags it is text.
            case begin:
                if (c == '<') {
                    s_.state = open_waka;
                } else if (!is_white(c)) {
                    s_.text_node = str(char(c), 1);
                    s_.state = text;
                }
                return;
            case text:
                if (c == '<')
                    s_.state = open_waka;
                else if (c == '&')
                    s_.state = text_entity;
                else
                    s_.text_node.append(char(c));
                return;
            case text_entity:
                return entity_step(c, text);
            case open_waka:
                return after_waka(c);
            case sgml_decl:
            case sgml_decl_quoted:
            case doctype:
            case doctype_quoted:
            case doctype_dtd:
            case doctype_dtd_quoted:
                return declaration(c);
            case comment:
            case comment_ending:
            case comment_ended:
            case cdata:
            case cdata_ending:
            case cdata_ending_2:
                return comment_or_cdata(c);
            case proc_inst:
            case proc_inst_body:
            case proc_inst_ending:
                return processing_instruction(c);
            case open_tag:
            case open_tag_slash:
            case attrib:
            case attrib_name:
            case attrib_name_saw_white:
                return start_tag(c);
            case attrib_value:
            case attrib_value_quoted:
            case attrib_value_closed:
            case attrib_value_unquoted:
                return value(c);
            case attrib_value_entity_q:
                return entity_step(c, attrib_value_quoted);
            case attrib_value_entity_u:
                return entity_step(c, attrib_value_unquoted);
            case close_tag:
            case close_tag_saw_white:
                return end_tag(c);
            default:
                return;  // state 10 and numbers no transition makes
        }
    }

    // Reads the byte after '<'. White space is skipped, so "< b>" opens b. A byte that cannot
    // begin markup puts the '<' back as text: "a<5" stays a single text.
    void after_waka(uint8_t c) {
        if (c == '!') {
            s_.sgml_decl.clear();
            s_.state = sgml_decl;
        } else if (is_white(c)) {
        } else if (is_name_start(c)) {
            s_.tag_name = str(char(c), 1);
            s_.state = open_tag;
        } else if (c == '/') {
            s_.tag_name.clear();
            s_.state = close_tag;
        } else if (c == '?') {
            s_.proc_inst_name.clear();
            s_.proc_inst_body.clear();
            s_.state = proc_inst;
        } else {
            s_.text_node.append('<');
            s_.text_node.append(char(c));
            s_.state = text;
        }
    }

    void declaration(uint8_t c) {
        switch (s_.state) {
            case sgml_decl:
                // sgml_decl holds what has followed "<!" so far. The three special openings are
                // tested on the byte that completes them: for "<!--" the first '-' is stored and
                // the second one switches to the comment state.
                if (extends_to(s_.sgml_decl, c, "[CDATA[", true)) {
                    emit(sax_event::open_cdata);
                    s_.state = cdata;
                    s_.sgml_decl.clear();
                    s_.cdata.clear();
                } else if (extends_to(s_.sgml_decl, c, "--", false)) {
                    s_.state = comment;
                    s_.comment.clear();
                    s_.sgml_decl.clear();
                } else if (extends_to(s_.sgml_decl, c, "DOCTYPE", true)) {
                    // The text is collected from after the word, so the event for "<!DOCTYPE
                    // html>" carries " html" with its leading space.
                    s_.state = doctype;
                } else if (c == '>') {
                    str declared = s_.sgml_decl;
                    s_.sgml_decl.clear();
                    emit(sax_event::sgml_declaration, declared);
                    s_.state = text;
                } else {
                    // A '>' between quotes does not end the declaration; q remembers which quote
                    // character closes the part.
                    if (is_quote(c)) {
                        s_.q = c;
                        s_.state = sgml_decl_quoted;
                    }
                    s_.sgml_decl.append(char(c));
                }
                return;
            case sgml_decl_quoted:
                if (c == s_.q) {
                    s_.q = 0;
                    s_.state = sgml_decl;
                }
                s_.sgml_decl.append(char(c));
                return;
            // The text runs to the first '>' outside quotes and brackets, so the declarations of
            // an internal subset in "[...]" are part of it.
            case doctype:
                if (c == '>') {
                    s_.state = text;
                    emit(sax_event::doctype, s_.doctype);
                    return;
                }
                s_.doctype.append(char(c));
                if (c == '[') {
                    s_.state = doctype_dtd;
                } else if (is_quote(c)) {
                    s_.q = c;
                    s_.state = doctype_quoted;
                }
                return;
            case doctype_quoted:
            case doctype_dtd_quoted:
                s_.doctype.append(char(c));
                if (c == s_.q) {
                    s_.q = 0;
                    s_.state = s_.state == doctype_quoted ? doctype : doctype_dtd;
                }
                return;
            case doctype_dtd:
                s_.doctype.append(char(c));
                if (c == ']') {
                    s_.state = doctype;
                } else if (is_quote(c)) {
                    s_.q = c;
                    s_.state = doctype_dtd_quoted;
                }
                return;
            default:
                return;
        }
    }

    void comment_or_cdata(uint8_t c) {
        switch (s_.state) {
            case comment:
                if (c == '-')
                    s_.state = comment_ending;
                else
                    s_.comment.append(char(c));
                return;
            case comment_ending:
                if (c == '-') {
                    str read = s_.comment;
                    s_.comment.clear();
                    // Reported at the second '-', before the '>' is seen. If another byte follows
                    // instead, the "--" begins a further piece: "<!--a--b-->" reports "a", then
                    // "--b". An empty comment gives no event.
                    if (!read.empty()) emit(sax_event::comment, read);
                    s_.state = comment_ended;
                } else {
                    // A single '-' belongs to the comment, so "a-b" is kept whole.
                    s_.comment.append('-');
                    s_.comment.append(char(c));
                    s_.state = comment;
                }
                return;
            case comment_ended:
                if (c == '>') {
                    s_.state = text;
                } else {
                    s_.comment.append("--", 2);
                    s_.comment.append(char(c));
                    s_.state = comment;
                }
                return;
            case cdata:
                if (c == ']')
                    s_.state = cdata_ending;
                else
                    s_.cdata.append(char(c));
                return;
            case cdata_ending:
                if (c == ']') {
                    s_.state = cdata_ending_2;
                } else {
                    s_.cdata.append(']');
                    s_.cdata.append(char(c));
                    s_.state = cdata;
                }
                return;
            case cdata_ending_2:
                if (c == '>') {
                    str read = s_.cdata;
                    s_.cdata.clear();
                    if (!read.empty()) emit(sax_event::cdata, read);
                    emit(sax_event::close_cdata);
                    s_.state = text;
                } else if (c == ']') {
                    // Of three ']' in a row the first is content and the last two may still end
                    // the section: "<![CDATA[a]]]>" gives "a]".
                    s_.cdata.append(']');
                } else {
                    s_.cdata.append("]]", 2);
                    s_.cdata.append(char(c));
                    s_.state = cdata;
                }
                return;
            default:
                return;
        }
    }

    void processing_instruction(uint8_t c) {
        switch (s_.state) {
            // '<?xml version="1.0"?>' gives the name xml and the body 'version="1.0"'; the white
            // space between them goes into neither.
            case proc_inst:
                if (c == '?')
                    s_.state = proc_inst_ending;
                else if (is_white(c))
                    s_.state = proc_inst_body;
                else
                    s_.proc_inst_name.append(char(c));
                return;
            case proc_inst_body:
                if (is_white(c) && s_.proc_inst_body.empty()) return;
                if (c == '?')
                    s_.state = proc_inst_ending;
                else
                    s_.proc_inst_body.append(char(c));
                return;
            case proc_inst_ending:
                if (c == '>') {
                    str name = s_.proc_inst_name, body = s_.proc_inst_body;
                    s_.proc_inst_name.clear();
                    s_.proc_inst_body.clear();
                    emit(sax_event::processing_instruction, name, body);
                    s_.state = text;
                } else {
                    // The '?' did not end the instruction, so it goes back in front of this byte.
                    // A '?' met while reading the name also leads here, and what follows is then
                    // body.
                    s_.proc_inst_body.append('?');
                    s_.proc_inst_body.append(char(c));
                    s_.state = proc_inst_body;
                }
                return;
            default:
                return;
        }
    }

    // A new attribute name begins with the byte.
    void begin_attribute(uint8_t c) {
        s_.attrib_name = str(char(c), 1);
        s_.attrib_value.clear();
        s_.state = attrib_name;
    }

    void start_tag(uint8_t c) {
        switch (s_.state) {
            case open_tag:
                if (is_name(c))
                    s_.tag_name.append(char(c));
                else if (c == '>')
                    open(false);
                else if (c == '/')
                    s_.state = open_tag_slash;
                else
                    s_.state = attrib;
                return;
            case open_tag_slash:
                if (c == '>') {
                    // Reported as an open tag followed at once by its close tag, so a handler
                    // needs no special case.
                    open(true);
                    close();
                } else {
                    s_.state = attrib;
                }
                return;
            case attrib:
                if (is_white(c)) {
                } else if (c == '>') {
                    open(false);
                } else if (c == '/') {
                    s_.state = open_tag_slash;
                } else if (is_name_start(c)) {
                    begin_attribute(c);
                }
                return;
            case attrib_name:
                if (c == '=') {
                    s_.state = attrib_value;
                } else if (c == '>') {
                    // An attribute without '=' gets its own name as value when '>' follows
                    // directly: "<a b>" reports b with the value b.
                    s_.attrib_value = s_.attrib_name;
                    emit_attribute();
                    open(false);
                } else if (is_white(c)) {
                    s_.state = attrib_name_saw_white;
                } else if (is_name(c)) {
                    s_.attrib_name.append(char(c));
                }
                return;
            case attrib_name_saw_white:
                if (c == '=') {
                    s_.state = attrib_value;
                } else if (!is_white(c)) {
                    // No '=' came after the white space, so the attribute is reported with an
                    // empty value. This byte is then handled here because it may already begin the
                    // next name: '<a b c="1">' reports b as empty, then c.
                    s_.attrib_value.clear();
                    emit_attribute();
                    if (c == '>')
                        open(false);
                    else if (is_name_start(c))
                        begin_attribute(c);
                    else
                        s_.state = attrib;
                }
                return;
            default:
                return;
        }
    }

    void value(uint8_t c) {
        switch (s_.state) {
            case attrib_value:
                if (is_white(c)) return;
                if (is_quote(c)) {
                    s_.q = c;
                    s_.state = attrib_value_quoted;
                } else {
                    s_.attrib_value = str(char(c), 1);
                    s_.state = attrib_value_unquoted;
                }
                return;
            case attrib_value_quoted:
                // Only the quote character that opened the value ends it, so "it's" in double
                // quotes stays whole, and a '<' or '>' inside is ordinary text.
                if (c == s_.q) {
                    emit_attribute();
                    s_.q = 0;
                    s_.state = attrib_value_closed;
                } else if (c == '&') {
                    s_.state = attrib_value_entity_q;
                } else {
                    s_.attrib_value.append(char(c));
                }
                return;
            case attrib_value_closed:
                // White space between attributes is not required: after the closing quote a name
                // may begin at once, as in 'a="1"b="2"'.
                if (is_white(c))
                    s_.state = attrib;
                else if (c == '>')
                    open(false);
                else if (c == '/')
                    s_.state = open_tag_slash;
                else if (is_name_start(c))
                    begin_attribute(c);
                return;
            case attrib_value_unquoted:
                // Only white space or '>' ends the value. A '/' is part of it, so "<a b=c/>"
                // reports the value "c/" and leaves a open.
                if (!is_white(c) && c != '>') {
                    if (c == '&')
                        s_.state = attrib_value_entity_u;
                    else
                        s_.attrib_value.append(char(c));
                    return;
                }
                emit_attribute();
                if (c == '>')
                    open(false);
                else
                    s_.state = attrib;
                return;
            default:
                return;
        }
    }

    void end_tag(uint8_t c) {
        if (s_.state == close_tag_saw_white) {
            // Whatever stands between the name and the '>' is ignored, so "</a x>" closes a.
            if (c == '>') close();
            return;
        }
        if (s_.tag_name.empty()) {
            // Bytes before the first one that can start a name are skipped, so "</ a>" closes a as
            // well.
            if (is_name_start(c)) s_.tag_name = str(char(c), 1);
        } else if (c == '>') {
            close();
        } else if (is_name(c)) {
            s_.tag_name.append(char(c));
        } else {
            s_.state = close_tag_saw_white;
        }
    }

    sax_state& s_;
    sax_handler& handler_;
};

}  // namespace

// The machine lives for this one call and `s` carries everything to the next, so the chunks of one
// document have to be fed in order with the same `s`.
void sax_feed(sax_state& s, const str& chunk, sax_handler& handler) { machine(s, handler).feed(chunk); }
