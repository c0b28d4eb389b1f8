// Fuzz target for the streaming XML tokenizer over outside XML: the input
// after its first two bytes is fed whole and split at the point those bytes
// choose; both runs must give the same events and the same final state.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "script/sax_feed.h"

namespace {

class event_text final : public sax_handler {
public:
    void event(sax_event e, const str& a, const str& b) override {
        text += char('A' + static_cast<int>(e));
        text.append(a.view()) += '\0';
        text.append(b.view()) += '\0';
    }
    std::string text;
};

bool same(const sax_state& x, const sax_state& y) {
    return x.state == y.state && x.text_node == y.text_node && x.sgml_decl == y.sgml_decl && x.tag_name == y.tag_name &&
           x.proc_inst_name == y.proc_inst_name && x.proc_inst_body == y.proc_inst_body && x.cdata == y.cdata &&
           x.comment == y.comment && x.doctype == y.doctype && x.attrib_name == y.attrib_name &&
           x.attrib_value == y.attrib_value && x.entity == y.entity && x.return_state == y.return_state &&
           x.entity_state == y.entity_state && x.saw_root == y.saw_root && x.closed_root == y.closed_root &&
           x.q == y.q && x.tags == y.tags;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 65536) return 0;
    str document(data + 2, static_cast<int>(size - 2));
    int cut = (data[0] << 8 | data[1]) % (document.length() + 1);

    sax_state whole_state;
    event_text whole;
    sax_feed(whole_state, document, whole);

    sax_state split_state;
    event_text split;
    sax_feed(split_state, document.left(cut), split);
    sax_feed(split_state, document.mid(cut), split);

    if (whole.text != split.text || !same(whole_state, split_state)) std::abort();
    if (whole_state.tags.size() > static_cast<size_t>(sax_tag_limit)) std::abort();
    return 0;
}
