// The system's light XML element, for reading and for writing.
//
// Reading: an element is built from its text and keeps its tag name, its
// attributes as raw "name=value" texts and its content as unparsed text;
// children are read on demand by walking the content with xml_next_element
// and building an element from each piece.  The reader is tolerant and never
// fails: it does not validate, does not know namespaces or character
// references, and takes the first element of a text as the element.  It
// makes one linear pass over its input and never recurses, so outside input
// of any shape costs time in proportion to its length.
//
// Files that must be read whole (the settings file, row files, the time
// zones) are first checked with `xml_document_problem`, which is strict
// where the reader is tolerant.
//
// Writing: an element gets a name and escaped text or children, and prints
// with xml_node::to_text, optionally after the XML declaration.
//
//   xml_node row(false);
//   row.set_name(str("row"));
//   xml_node cell(str("name"), value);
//   row.add_child(cell);
//   str file = row.to_text(true);
#pragma once

#include <vector>

#include "core/str.h"

class xml_node {
public:
    // Mode 0: the text is one element.  Mode 1: the text is a document;
    // declarations, processing instructions, comments and text before the
    // first element are skipped.
    xml_node(const str& text, int mode);
    // An element to build, without name; children are added on indented
    // lines of their own when `indent`.
    explicit xml_node(bool indent);
    // An element with the text escaped as its content.
    xml_node(const str& name, const str& text);
    xml_node(const xml_node&) = delete;
    xml_node& operator=(const xml_node&) = delete;

    str name() const { return name_; }
    str content() const { return content_; }
    // The content with the entities of xml_unescape resolved.
    str text() const;
    // The value of the first attribute of that name (compared exactly):
    // quotes removed and entities resolved for a quoted value, an unquoted
    // one as it stands; empty when there is none.
    str attribute(const str& name) const;
    const std::vector<str>& attributes() const { return attributes_; }

    // One pass over the child elements: the first of the given names that
    // equals a child's name receives its text (get_child_texts) or raw
    // content (get_child_contents); a later child of the same name wins, an
    // output whose name no child has is left as it is.
    void get_child_texts(const str& n1, str& v1) const;
    void get_child_texts(const str& n1, str& v1, const str& n2, str& v2) const;
    void get_child_texts(const str& n1, str& v1, const str& n2, str& v2, const str& n3, str& v3) const;
    void get_child_texts(const str& n1, str& v1, const str& n2, str& v2, const str& n3, str& v3, const str& n4,
                         str& v4) const;
    void get_child_texts(const str& n1, str& v1, const str& n2, str& v2, const str& n3, str& v3, const str& n4, str& v4,
                         const str& n5, str& v5) const;
    void get_child_contents(const str& n1, str& v1) const;
    void get_child_contents(const str& n1, str& v1, const str& n2, str& v2) const;
    void get_child_contents(const str& n1, str& v1, const str& n2, str& v2, const str& n3, str& v3) const;
    void get_child_contents(const str& n1, str& v1, const str& n2, str& v2, const str& n3, str& v3, const str& n4,
                            str& v4) const;
    void get_child_contents(const str& n1, str& v1, const str& n2, str& v2, const str& n3, str& v3, const str& n4,
                            str& v4, const str& n5, str& v5) const;

    void set_name(const str& name) { name_ = name; }
    // Appends name="value"; the value is escaped when it holds a double
    // quote, an ampersand, '<' or '>' (so that the element reads back whole
    // and with the same value) and written as it is otherwise.
    void add_attribute(const str& name, const str& value);
    // Appends the child's text (without declaration), on indented lines of
    // its own when this element indents.
    void add_child(const xml_node& child);
    // The element's text: "<name attributes/>" without content, else
    // "<name attributes>content</name>"; nothing without a name.  The
    // declaration line ends with CR LF.
    str to_text(bool with_declaration) const;

private:
    void parse(const str& text);
    void child_values(int count, const str* const* names, str* const* outputs, bool texts) const;

    str name_;
    std::vector<str> attributes_;
    str content_;
    bool indent_ = false;
    bool has_children_ = false;
};

// Takes the text of the first complete element (with any text before it)
// off the front of the buffer; when no element completes, the whole buffer.
str xml_next_element(str& buffer);
// The same for elements whose start tag has no attributes: the buffer up to
// the closing tag that matches the first tag; when none matches the buffer
// is emptied and the result is empty.  A buffer that does not begin with '<'
// gives its first byte.
str xml_next_plain_element(str& buffer);
// Takes the text from the front of the buffer through the first end tag
// that closes the first start tag ("<a>" ... "</a>", no nesting counted; a
// start tag with attributes matches no end tag).  When there is none the
// buffer is emptied and the result is empty.
str xml_take_element(str& buffer);

// The check of a whole XML document before the tolerant reader takes it: a
// text it accepts is one the reader above reads as an XML parser reads it,
// apart from character references, which the reader keeps as they stand,
// and the legacy "&aquot;", which it reads as a quote.  So it asks for an
// optional UTF-8 byte-order mark; the XML declaration, processing
// instructions, comments and blanks around exactly one root element, the
// first two without "<" or ">" inside, comments without "--" inside; start
// and end tags that nest and match; attributes as name="value" (or 'value'
// without blanks, "/", ">" or '"') after a blank, without blanks around the
// "=" and without "<"; "&" only as the reference of one of the five XML
// entities (or "&aquot;") or of a character; no ">" right after "/", "?" or
// "-" in text or attribute values; no CDATA section and no document type.
// Names are those the reader knows (ASCII letters, digits, "-", ".", ":",
// "_", not starting with a digit, "-" or ".").  UTF-16 text (a byte-order
// mark, or a zero byte beside the first "<") is refused.  Any other byte is
// accepted inside text, invalid UTF-8 and zero bytes too: the row writer
// stores values byte for byte.  Returns the empty text for a whole document,
// else what is wrong and at which byte, for a log line.  One linear pass, no
// recursion; at most `xml_max_depth` elements are open at once.
constexpr int xml_max_depth = 256;
str xml_document_problem(const str& text);
