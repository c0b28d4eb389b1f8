/*
 * Splits one level of an element's content into its children and finds them by name. The
 * constructor does the parsing; text() and content() then search the kept list, and a deeper level
 * is read by building another csta_element from a child's raw content.
 */
#include "interfaces/csta/csta_reading.h"

#include "channel/message.h"
#include "core/xml.h"

csta_element::csta_element(const str& content) {
    str rest = content;
    while (!rest.empty()) {
        // Text between elements is passed over, not taken for the element.
        str piece = xml_next_element(rest);
        int open = piece.find_char('<');
        // A piece without a tag is mere text, such as a line break after the last child.
        if (open < 0) continue;
        xml_node child(piece.mid(open), 0);
        if (child.name().empty()) continue;
        children_.push_back(csta_child{csta_local_name(child.name()), child.name(), child.text(), child.content()});
    }
}

const csta_child* csta_element::last(const char* name) const {
    // Searched from the back, so the later of two equal names wins. The name must be given in
    // lower case, as the constructor stores it.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it)
        if (it->name == name) return &*it;
    return nullptr;
}

str csta_element::text(const char* name) const {
    const csta_child* child = last(name);
    return child ? child->text : str();
}

str csta_element::content(const char* name) const {
    const csta_child* child = last(name);
    return child ? child->content : str();
}

str csta_local_name(const str& name) { return strip_colon_prefix(name).to_lower(); }

str csta_device_name(const str& text) {
    str user = text.field(0, '@');
    for (int i = 0; i < user.length(); ++i)
        if (user.at(i) == '\r' || user.at(i) == '\n') return user.left(i);
    return user;
}

csta_connection csta_read_connection(const str& content) {
    csta_element element(content);
    return csta_connection{element.text("callid"), csta_device_name(element.text("deviceid"))};
}
