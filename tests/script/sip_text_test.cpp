// The SIP text natives: parseSipUri, parseSipContact and parseSipRoute
// over tables of header texts, each case naming the rule it pins, and the
// argument checks.
#include <gtest/gtest.h>

#include <string>

#include "script/js_host.h"
#include "script_fixture.h"
#include "script_values.h"

namespace {

// Each case compares one joined text per call, so a missing or misplaced field shows up as a
// shifted separator in the failure output.
class sip_text : public script_host {
protected:
    // The helpers are defined anew for each case, after js_init() and before any apply(). The text
    // result_of() returns here is dropped, so a mistake in the script shows only as failing
    // comparisons in the cases.
    void SetUp() override {
        script_host::SetUp();
        js_init();
        // join() writes undefined and null as empty text, so an empty field in an expected text
        // does not tell "absent" from "empty". Where that matters the helpers say so themselves:
        // contact() prints - when there is no tag property. route() starts with a filled list,
        // which shows that entries are appended and not put in place of what was there.
        result_of(R"(
            function pairs(o) {
                return Object.keys(o).map(function (k) { return k + '=' + o[k]; }).join('&');
            }
            function uri(t) {
                var u = system.parseSipUri(t);
                return [u.original === t, u.scheme, u.user, u.pass, u.host, u.port, pairs(u.headers),
                        pairs(u.parameters)].join('|');
            }
            function contact(t) {
                var c = system.parseSipContact(t);
                return [c.content, c.name, c.uri, 'tag' in c ? c.tag : '-',
                        c.header.map(function (p) { return p[0] + '=' + p[1]; }).join(';')].join('|');
            }
            function route(t) {
                var list = ['first'];
                system.parseSipRoute(list, t);
                return list.join('|');
            }
        )");
    }
    // The function applied to the text.
    static std::string apply(const char* function, const std::string& text) {
        // Handing the text over as a global keeps its quotes, backslashes and % signs out of the
        // evaluated source, where they would need escaping.
        put_global("text", text, true);
        return result_of(std::string(function) + "(text)");
    }
};

// `parts` is the joined text without the "s:" that result_of() puts before strings; `behaviour` is
// printed when the case fails.
struct text_case {
    const char* behaviour;
    std::string text;
    std::string parts;
};

}  // namespace

TEST_F(sip_text, parse_sip_uri) {
    // Fields in order: original kept, scheme, user, password, host, port, headers, parameters. In
    // the last but one case the password %zz1%4 becomes 1: %zz goes with both its characters, the
    // 1 stays, and the cut-off %4 goes too.
    const text_case cases[] = {
        {"a plain URI", "sip:alice@host", "true|sip|alice||host|||"},
        {"capital scheme, decoded user and password, port, headers and parameters",
         "SIPS:al%20ice:pa%40ss@Host:5061;transport=tcp?subject=a%20b&x",
         "true|sips|al ice|pa@ss|Host|5061|subject=a b&x=|transport=tcp"},
        {"no scheme", "alice@host", "true|sip|alice||host|||"},
        {"a tel URI keeps + in the host", "tel:+49-30-1234", "true|tel|||+49-30-1234|||"},
        {"+ ends a scheme without one", "+4930@host", "true|sip|+4930||host|||"},
        {"an IPv6 host with a port", "sip:[2001:db8::1]:5060", "true|sip|||2001:db8::1|5060||"},
        {"an IPv6 host without ]", "sip:bob@[2001:db8::1", "true|sip|bob||2001:db8::|||"},
        {"%40 without a password stays", "sip:a%40b@host", "true|sip|a%40b||host|||"},
        {"%40 with a password is decoded", "sip:a%40b:pw@host", "true|sip|a@b|pw|host|||"},
        {"%2D in a host without port stays", "sip:ho%2Dst", "true|sip|||ho%2Dst|||"},
        {"%2D in a host with a port is decoded", "sip:ho%2Dst:5060", "true|sip|||ho-st|5060||"},
        {"angle brackets are not unwrapped", "<sip:alice@host>", "true|sip|<sip|alice|host>|||"},
        {"the later parameter wins, an empty name is ignored", "sip:host;lr;lr=1;=x", "true|sip|||host|||lr=1"},
        {"parameters in byte order", "sip:h;z=1;a=2;B=3;ab=4", "true|sip|||h|||B=3&a=2&ab=4&z=1"},
        {"header values after a second = are dropped", "sip:h?a=1&a=2&=z&b=c=d&", "true|sip|||h||a=2&b=c|"},
        {"a % without two hex digits drops them", "sip:u:%zz1%4@h", "true|sip|u|1|h|||"},
        {"the empty text", "", "true|sip||||||"},
    };
    // The "s:" also proves that a string came back: a thrown error would read "=..." instead.
    for (const text_case& c : cases) EXPECT_EQ(apply("uri", c.text), "s:" + c.parts) << c.behaviour;
    // Pins the order of the properties as well as their names, since scripts can enumerate them.
    EXPECT_EQ(result_of("Object.keys(system.parseSipUri('sip:a@b')).join()"),
              "s:original,scheme,user,pass,host,port,headers,parameters");
    // rfind with position 0 matches only at the start, so the kind of error is pinned but not its
    // wording.
    EXPECT_EQ(result_of("system.parseSipUri(5)").rfind("=TypeError", 0), 0u);
}

TEST_F(sip_text, parse_sip_contact) {
    // Fields in order: content, name, uri, tag, other parameters. For ;a=b=c;=d;;e only e
    // survives: the first has three parts, the second an empty name, the third is empty, and e
    // without a value prints as "e=".
    const text_case cases[] = {
        {"a quoted name with escaped quotes, the tag and other parameters in order",
         "\"Bob \\\"the\\\" Builder\" <sip:bob@host>;tag=abc;expires=60;+sip.instance=\"<urn:x;y>\"",
         "\"Bob \\\"the\\\" Builder\" <sip:bob@host>|Bob \"the\" Builder|sip:bob@host|abc|"
         "expires=60;+sip.instance=\"<urn:x;y>\""},
        {"tag= without value is a parameter", "<sip:a@h>;tag=", "<sip:a@h>||sip:a@h|-|tag="},
        {"no angle brackets", "sip:alice@host;tag=x", "sip:alice@host;tag=x|||-|"},
        {"an unquoted name is trimmed", " Alice Smith\t<sip:a@h> ", " Alice Smith\t<sip:a@h>|Alice Smith|sip:a@h|-|"},
        {"nothing between the brackets", "<>", "<>|||-|"},
        {"blanks around fields and =, a trailing ;", "< sip:a@h > ; lr ; x = 1 ;", "< sip:a@h >||sip:a@h|-|lr=;x=1"},
        {"a later tag replaces an earlier one", "<sip:a@h>;tag=1;tag=2", "<sip:a@h>||sip:a@h|2|"},
        {"three parts and empty names are ignored", "<sip:a@h>;a=b=c;=d;;e", "<sip:a@h>||sip:a@h|-|e="},
        {"< inside a quoted name", "\"a<b\" <sip:x>", "\"a<b\" <sip:x>|a<b|sip:x|-|"},
        {"quotes inside the brackets", "<sip:a\"b@h>;q=\"x;y\"", "<sip:a\"b@h>||sip:a\"b@h|-|q=\"x;y\""},
        {"an unclosed bracket", "Bob <sip:a@h", "Bob <sip:a@h|||-|"},
    };
    for (const text_case& c : cases) EXPECT_EQ(apply("contact", c.text), "s:" + c.parts) << c.behaviour;
    // The tag comes between uri and header, and it is left out of the header list.
    EXPECT_EQ(result_of("Object.keys(system.parseSipContact('<sip:a>;tag=t')).join()"),
              "s:content,name,uri,tag,header");
    // null is refused and not turned into the text "null".
    EXPECT_EQ(result_of("system.parseSipContact(null)").rfind("=TypeError", 0), 0u);
}

TEST_F(sip_text, parse_sip_route) {
    // Each expected text begins with the entry the list held before the call.
    const text_case cases[] = {
        {"two bracketed entries after the present one", "<sip:a@h;lr>, <sip:b@h;lr>",
         "first|<sip:a@h;lr>|<sip:b@h;lr>"},
        {"empty entries are skipped", "a,, b ,", "first|a|b"},
        {"nothing from an unclosed < onwards", "<sip:a@h>, <sip:b@h, c", "first|<sip:a@h>"},
        {"commas inside quotes and brackets", "\"x,y\" <sip:c,d@h>, e", "first|\"x,y\" <sip:c,d@h>|e"},
        {"an unclosed quote", "a, \"b, c", "first|a"},
        {"an escaped quote does not close", "\"a\\\", b\", c", "first|\"a\\\", b\"|c"},
        {"the empty text", "", "first"},
    };
    for (const text_case& c : cases) EXPECT_EQ(apply("route", c.text), "s:" + c.parts) << c.behaviour;
    EXPECT_EQ(result_of("system.parseSipRoute(5, 'a')").rfind("=TypeError", 0), 0u);
    // The joined list is exactly the error's name, so the refused call had added nothing before it
    // threw.
    EXPECT_EQ(result_of("var l = []; try { system.parseSipRoute(l, 5) } catch (e) { l.push(e.name) } l.join()"),
              "s:TypeError");
    // With no entry to add, even an undefined list passes without an error; compare the number 5
    // above, which is refused although it comes with a usable text.
    EXPECT_EQ(result_of("system.parseSipRoute(undefined, ' , ')"), "=undefined");
    // A plain object with a length serves as the list: the entry is written at index 2, the old
    // length.
    EXPECT_EQ(result_of("var o = { length: 2 }; system.parseSipRoute(o, 'x'); o[2]"), "s:x");
}
