// The streaming XML tokenizer: a table of documents with the events each
// gives, fed whole, one byte per call and at random cuts (the same events
// every way), and saxWrite in scripts: the state carried in objects, the
// handler's calls, the argument checks and the bound on open tags.
#include "script/sax_feed.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "script/js_host.h"
#include "script_fixture.h"
#include "script_values.h"

namespace {

// Events as "name:value:value", joined by "|".
class event_log final : public sax_handler {
public:
    // The separator goes before every event but the first. row.values, not the content of a and b,
    // decides what is appended, so an empty second value still leaves its colon: "onattribute:b:".
    void event(sax_event e, const str& a, const str& b) override {
        // The event's number is the row's index, so sax_event_rows must stay in the order of
        // sax_event.
        const sax_event_row& row = sax_event_rows[static_cast<int>(e)];
        if (!text.empty()) text += '|';
        text += row.name;
        if (row.values > 0) text.append(":").append(a.view());
        if (row.values > 1) text.append(":").append(b.view());
    }
    std::string text;
};

// The state is kept beside the events because text that no tag has followed yet is still in it and
// has given no event.
struct fed {
    std::string events;
    sax_state state;
};

// Feeds the document cut before each of the positions.
fed feed(const std::string& document, const std::vector<size_t>& cuts) {
    fed out;
    event_log log;
    // Start of the next piece. The cuts must ascend and stay within the document, since cut - at
    // is unsigned and would wrap. "<a/>" with cuts 1 and 3 goes in as "<", "a/" and ">".
    size_t at = 0;
    for (size_t cut : cuts) {
        sax_feed(out.state, str(document.data() + at, int(cut - at)), log);
        at = cut;
    }
    sax_feed(out.state, str(document.data() + at, int(document.size() - at)), log);
    out.events = log.text;
    return out;
}

struct sax_case {
    const char* behaviour;
    std::string document;
    std::string events;
    std::string left_text;  // "textNode" after the document
};

// Some results are easy to miss. An unknown entity loses both & and ; in an attribute value
// ("&foo;" gives "foo") but just the ; in text ("&copy;" gives "&copy"). In an unquoted value a
// blank inside an unfinished entity does not end the value: "y=v&z c>" gives "v&z c". An empty
// comment gives no event.
const sax_case sax_cases[] = {
    {"two quoted attributes come before their tag", "<a x=\"1\" y='2'>t</a>",
     "onattribute:x:1|onattribute:y:2|onopentag:a|ontext:t|onclosetag:a", ""},
    {"a bare attribute before > takes its name as value", "<a b>", "onattribute:b:b|onopentag:a", ""},
    {"a bare attribute before another gets the empty value", "<a b c=\"1\">",
     "onattribute:b:|onattribute:c:1|onopentag:a", ""},
    {"a self-closing tag opens and closes", "<a/>", "onopentag:a|onclosetag:a", ""},
    {"an unquoted value keeps a / before >", "<a x=1/>", "onattribute:x:1/|onopentag:a", ""},
    {"an unmatched end tag closes every open tag", "<a><b></c>x", "onopentag:a|onopentag:b|onclosetag:b|onclosetag:a",
     "x"},
    {"an end tag with an empty stack emits nothing", "</a>", "", ""},
    {"entities in values and text", "<a t=\"&lt;&amp;&gt;&quot;&apos;&foo;&#65;\">&lt;x&amp;&copy;&#x41;& b</a>",
     "onattribute:t:<&>\"'foo#65|onopentag:a|ontext:<x&copy#x41& b|onclosetag:a", ""},
    {"an entity in an unquoted value, ended by a blank", "<a x=a&amp;b y=v&z c>",
     "onattribute:x:a&b|onattribute:y:v&z c|onopentag:a", ""},
    {"a double dash inside a comment gives two comments", "<!--a--b--><!---->", "oncomment:a|oncomment:--b", ""},
    {"CDATA keeps ]] not followed by >", "<a><![CDATA[x]]y]]></a><![CDATA[]]><![CDATA[z]]]>",
     "onopentag:a|onopencdata|oncdata:x]]y|onclosecdata|onclosetag:a|onopencdata|onclosecdata|onopencdata|"
     "oncdata:z]|onclosecdata",
     ""},
    {"> inside the internal subset and quotes does not end the doctype",
     "<!DOCTYPE html [<!ENTITY x \"a>b\">] 'q>'><r/>",
     "ondoctype: html [<!ENTITY x \"a>b\">] 'q>'|onopentag:r|onclosetag:r", ""},
    {"a declaration ends at the first > after its quote", "<!ELEMENT a \"x>y\">", "onsgmldeclaration:ELEMENT a \"x>y\"",
     ""},
    {"a processing instruction skips leading white space of its body", "<?xml  version=\"1.0\" ?><?pi?>",
     "onprocessinginstruction:xml:version=\"1.0\" |onprocessinginstruction:pi:", ""},
    {"white space before the first tag is not delivered", " \r\n\t<a>", "onopentag:a", ""},
    {"other text before the first tag is", "hi<a>", "ontext:hi|onopentag:a", ""},
    {"text after the last tag stays in textNode", "<a></a>tail", "onopentag:a|onclosetag:a", "tail"},
    {"a non-ASCII byte ends a tag name",
     "<a\xc3\xa9"
     "b c='1'>",
     "onattribute:b:|onattribute:c:1|onopentag:a", ""},
    {"< before a byte that starts no name is text", "<r>1<2 & 3</r>", "onopentag:r|ontext:1<2 & 3|onclosetag:r", ""},
    {"white space and junk in end tags", "<a></ a  x>", "onopentag:a|onclosetag:a", ""},
};

class sax_documents : public testing::TestWithParam<sax_case> {};

}  // namespace

// The whole feed is measured against the table and the cut feeds against the whole one, so a wrong
// event and a wrong carry-over between calls fail in different checks.
TEST_P(sax_documents, give_the_same_events_however_they_are_cut) {
    const sax_case& c = GetParam();
    fed whole = feed(c.document, {});
    EXPECT_EQ(whole.events, c.events) << c.behaviour;
    EXPECT_EQ(whole.state.text_node.view(), c.left_text) << c.behaviour;

    std::vector<size_t> every;
    // Cuts run from 1 to size - 1, so no piece is empty: "<a/>" gets 1, 2 and 3 and makes four
    // calls.
    for (size_t i = 1; i < c.document.size(); ++i) every.push_back(i);
    fed single = feed(c.document, every);
    EXPECT_EQ(single.events, whole.events) << c.behaviour << ", one byte per call";
    EXPECT_EQ(single.state.text_node, whole.state.text_node);
    EXPECT_EQ(single.state.state, whole.state.state);

    // Seeded by the document's length, so a failing round has the same cuts on the next run.
    std::mt19937 random(static_cast<uint32_t>(c.document.size()));
    for (int round = 0; round < 20; ++round) {
        std::vector<size_t> cuts;
        for (size_t i = 1; i < c.document.size(); ++i)
            if (random() % 4 == 0) cuts.push_back(i);
        EXPECT_EQ(feed(c.document, cuts).events, whole.events) << c.behaviour << ", round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(sax, sax_documents, testing::ValuesIn(sax_cases));

// No expected events are known here: the check is just that both ways of feeding agree.
TEST(sax_feed, random_markup_gives_the_same_events_per_byte_as_whole) {
    // Short documents drawn from the bytes that steer the state machine.
    const std::string alphabet = "<>/!?-[]CDATYPE\"'=&; ab#\n\xc3";
    std::mt19937 random(184);
    for (int round = 0; round < 3000; ++round) {
        std::string document;
        // n is drawn once, before the loop, giving a length of 0 to 47. At 0 both feeds make one
        // call with an empty piece.
        for (size_t n = random() % 48; document.size() < n;) document += alphabet[random() % alphabet.size()];
        std::vector<size_t> every;
        for (size_t i = 1; i < document.size(); ++i) every.push_back(i);
        fed whole = feed(document, {});
        fed single = feed(document, every);
        ASSERT_EQ(single.events, whole.events) << document;
        ASSERT_EQ(single.state.state, whole.state.state) << document;
        ASSERT_EQ(single.state.text_node, whole.state.text_node) << document;
    }
}

TEST(sax_feed, keeps_at_most_the_bounded_number_of_open_tags) {
    std::string deep;
    for (int i = 0; i < sax_tag_limit + 10; ++i) deep += "<t>";
    fed out = feed(deep, {});
    EXPECT_EQ(out.state.tags.size(), size_t(sax_tag_limit));
    size_t opened = 0;
    for (size_t at = out.events.find("onopentag"); at != std::string::npos; at = out.events.find("onopentag", at + 1))
        ++opened;
    EXPECT_EQ(opened, size_t(sax_tag_limit + 10)) << "deeper tags are still reported";
}

TEST(sax_feed, a_foreign_state_number_ignores_every_character) {
    sax_state s;
    // The number can come from a script's object, so sax_feed can meet one it has no step for.
    // Both numbers are tried on the same sax_state, so text kept by either call would show at the
    // end.
    s.state = 10;
    event_log log;
    sax_feed(s, str("<a>text</a>"), log);
    s.state = 99;
    sax_feed(s, str("<a>text</a>"), log);
    EXPECT_EQ(log.text, "");
    EXPECT_TRUE(s.text_node.empty());
}

namespace {

class sax_write : public script_host {
protected:
    void SetUp() override {
        script_host::SetUp();
        js_init();
        // record joins exactly the arguments it is given, so seen.join('|') equals event_log's
        // text only if the handler gets as many values as the event's row says. parse hands each
        // returned state to the next call.
        result_of(R"(
            var seen = [];
            function record(name, a, b) {
                seen.push(Array.prototype.slice.call(arguments).join(':'));
            }
            function parse(document, size, handler) {
                var state = {};
                for (var at = 0; at < document.length; at += size)
                    state = system.saxWrite(state, document.substring(at, at + size), handler);
                return state;
            }
        )");
    }
};

}  // namespace

TEST_F(sax_write, scripts_get_the_events_in_chunks_of_any_size) {
    std::string document;
    std::string events;
    for (const sax_case& c : sax_cases) {
        // Left out are the row with bytes above ASCII, as substring counts characters and not
        // bytes, and the rows that leave text, which would run into the next document.
        if (c.document.find('\xc3') != std::string::npos || !c.left_text.empty()) continue;
        document += c.document;
    }
    // The expected events come from feeding the joined text, not from joining the rows' events,
    // because open tags carry over: "</a>" alone emits nothing, but here it closes an a that an
    // earlier row left open.
    fed expected = feed(document, {});
    put_global("doc", document, true);
    for (int size : {1, 3, 1000000}) {
        std::string script = "seen = []; var s = parse(doc, " + std::to_string(size) + ", record); seen.join('|')";
        EXPECT_EQ(result_of(script), "s:" + expected.events) << "chunks of " << size;
    }
    EXPECT_EQ(result_of("Object.keys(s).join()"),
              "s:state,textNode,sgmlDecl,tagName,procInstName,procInstBody,cdata,comment,doctype,attribName,"
              "attribValue,entity,returnState,entityState,sawRoot,closedRoot,q,tags");
}

// saxWrite returns another object than it was given, so an old state can be fed again. A property
// of the wrong type is not converted: with state '20' and tags 'a' the call starts afresh, so
// "x</a>" finds no open tag, emits nothing and leaves x in textNode.
TEST_F(sax_write, the_state_object_is_copied_in_and_out) {
    EXPECT_EQ(result_of("var first = {}; var next = system.saxWrite(first, '<a><b x=\"1', record);"
                        " [Object.keys(first).length, next.state, next.tags.join(), next.q, next.attribValue,"
                        " next.sawRoot].join()"),
              "s:0,26,a,34,1,true");
    EXPECT_EQ(result_of("seen = []; system.saxWrite(next, '\"/>rest</a>', record).textNode + '|' + seen.join('|')"),
              "s:|onattribute:x:1|onopentag:b|onclosetag:b|ontext:rest|onclosetag:a");
    // The && gives seen.length, here 0, only if the returned object is a new one; the same object
    // would give false.
    EXPECT_EQ(result_of("seen = []; system.saxWrite(next, '', record) !== next && seen.length"), "=0");
    // Values of the wrong type read as their defaults.
    EXPECT_EQ(result_of("seen = []; var odd = system.saxWrite({ state: '20', textNode: 5, tags: 'a', sawRoot: 1 },"
                        " 'x</a>', record); [seen.join('|'), odd.textNode, odd.state, odd.sawRoot, odd.closedRoot]"
                        ".join()"),
              "s:,x,1,false,true");
}

TEST_F(sax_write, handler_errors_are_swallowed_and_arguments_checked) {
    // Open a, open b, close b and close a make four calls although each one throws, and closedRoot
    // shows that tokenizing went on to the end.
    EXPECT_EQ(result_of("var count = 0; system.saxWrite({}, '<a><b></b></a>',"
                        " function () { count++; throw new Error('no'); }).closedRoot + ',' + count"),
              "s:true,4");
    EXPECT_EQ(result_of("system.saxWrite({}, '<a>', 'not a function').tags.join()"), "s:a");
    // self starts at 1 so that a handler never called is told from one called with this undefined.
    // Without strict mode this would be the global object.
    EXPECT_EQ(result_of("(function () { 'use strict'; var self = 1; system.saxWrite({}, '<a>',"
                        " function () { self = this; }); return String(self); })()"),
              "s:undefined");
    EXPECT_EQ(result_of("system.saxWrite(undefined, '<a>', record)").rfind("=TypeError", 0), 0u);
    EXPECT_EQ(result_of("system.saxWrite(null, '<a>', record)").rfind("=TypeError", 0), 0u);
    EXPECT_EQ(result_of("system.saxWrite({}, 5, record)").rfind("=TypeError", 0), 0u);
    // The bound also holds for tags that a script passes in: the text 'x' opens none, yet 5000
    // come back as 1024.
    EXPECT_EQ(result_of("var many = []; for (var i = 0; i < 5000; i++) many.push('t');"
                        " system.saxWrite({ state: 1, tags: many }, 'x', record).tags.length"),
              "=1024");
}
