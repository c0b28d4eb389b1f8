// XML elements: reading, child walks, writing, and the round trip of the
// row and settings files.
#include "core/xml.h"

#include <gtest/gtest.h>

#include <random>

#include "peer.h"

// Checks the XML reader, its element cutters, the writer and the strict document check against
// literal texts, random values and python's minidom. A node built from text with mode 1 finds the
// root behind a declaration, comments and blanks; mode 0 takes the text itself as the element, so
// a leading declaration leaves the name empty. The cutters shorten the buffer they are given, so a
// walk over children cuts one element, wraps it in a node of mode 0 and repeats until the buffer
// is empty. Written documents go back through the reader or through xml_document_problem, whose
// empty answer means accepted.
TEST(xml, document_and_element_modes) {
    str doc("<?xml version=\"1.0\"?>\r\n<!-- comment -->\r\n\r\n<pbx-config a=\"1\"><x>1</x></pbx-config>\r\n");
    xml_node root(doc, 1);
    EXPECT_EQ(to_std(root.name()), "pbx-config");
    EXPECT_EQ(to_std(root.content()), "<x>1</x>");
    EXPECT_EQ(to_std(root.attribute(str("a"))), "1");
    xml_node as_element(doc, 0);
    EXPECT_TRUE(as_element.name().empty());
    xml_node nothing(str("no element here"), 1);
    EXPECT_TRUE(nothing.name().empty());
}

TEST(xml, tags_and_attributes) {
    xml_node empty(str("<a x=\"1\" y='2'/>"), 0);
    EXPECT_EQ(to_std(empty.name()), "a");
    EXPECT_TRUE(empty.content().empty());
    EXPECT_EQ(empty.attributes().size(), 2u);
    EXPECT_EQ(to_std(empty.attribute(str("y"))), "2");

    // The blank cuts the value in two, so the list holds the pieces t='b and c' and counts two
    // entries for one written attribute.
    xml_node single(str("<a t='b c'>x</a>"), 0);  // single quotes do not protect blanks
    EXPECT_EQ(single.attributes().size(), 2u);
    // Double quotes protect the blank and the "/>" alike: the tag ends at the later '>', and the
    // content is still read.
    xml_node dbl(str("<a t=\"b /> c\">x</a>"), 0);
    EXPECT_EQ(to_std(dbl.attribute(str("t"))), "b /> c");
    EXPECT_EQ(to_std(dbl.content()), "x");

    // The same a&amp;b stands once bare and once in quotes, and only the quoted one comes back
    // decoded.
    xml_node raw(str("<a u=a&amp;b q=\"a&amp;b\" s='x&lt;'>t</a>"), 0);
    EXPECT_EQ(to_std(raw.attribute(str("u"))), "a&amp;b");  // unquoted: as it stands
    EXPECT_EQ(to_std(raw.attribute(str("q"))), "a&b");
    EXPECT_EQ(to_std(raw.attribute(str("s"))), "x<");
    // Names are compared with their case. A missing attribute reads as an empty string, so this
    // look-up alone does not tell it from an empty value.
    EXPECT_TRUE(raw.attribute(str("Q")).empty());

    // Blanks around the equals sign split the attribute into b, = and "1". None of the three is a
    // name with a value, so b reads as empty.
    xml_node spaced(str("<a b = \"1\"/>"), 0);
    EXPECT_EQ(spaced.attributes().size(), 3u);
    EXPECT_TRUE(spaced.attribute(str("b")).empty());

    // The decoder resolves &lt; and takes &aquot; for a quotation mark, but leaves the numeric
    // reference as it was written.
    xml_node text(str("<a>x &lt; y &#65; &aquot;</a>"), 0);
    EXPECT_EQ(to_std(text.text()), "x < y &#65; \"");
    // Without an end tag the name is still known, but the content is empty, not the "<b>" that
    // follows.
    xml_node unclosed(str("<a><b>"), 0);
    EXPECT_EQ(to_std(unclosed.name()), "a");
    EXPECT_TRUE(unclosed.content().empty());
}

// The cutter returns the first element together with the blanks before it and leaves the rest in
// the buffer, so repeated calls walk the siblings.
TEST(xml, next_element) {
    str buffer("<a>1</a><b/>");
    EXPECT_EQ(to_std(xml_next_element(buffer)), "<a>1</a>");
    EXPECT_EQ(to_std(buffer), "<b/>");
    // A declaration comes out as an element of its own. A walk has to expect it and pass over it,
    // as its node has no name in mode 0.
    str decl("<?xml version=\"1.0\"?><row/>");
    EXPECT_EQ(to_std(xml_next_element(decl)), "<?xml version=\"1.0\"?>");
    EXPECT_EQ(to_std(xml_next_element(decl)), "<row/>");
    EXPECT_TRUE(decl.empty());
    // An element that never closes takes the whole rest. The buffer ends up empty, so a loop that
    // runs until then still ends.
    str open("<a><b>1</b>");
    EXPECT_EQ(to_std(xml_next_element(open)), "<a><b>1</b>");
    EXPECT_TRUE(open.empty());
    // The first </a> closes only the inner element; the cut runs on to the second one and stops
    // before "tail".
    str nested("  <a><a>x</a><b/></a>tail");
    EXPECT_EQ(to_std(xml_next_element(nested)), "  <a><a>x</a><b/></a>");
    EXPECT_EQ(to_std(nested), "tail");
}

// This cutter knows only start tags without attributes and stops at the first end tag of that
// name. Whatever it cannot cut gives an empty answer and also empties the buffer, so the unread
// rest is lost to the caller.
TEST(xml, take_element) {
    str buffer(" <Add><Add>1</Add></Add><b x=\"1\">2</b>");
    EXPECT_EQ(to_std(xml_take_element(buffer)), " <Add><Add>1</Add>");  // no nesting counted
    EXPECT_EQ(to_std(buffer), "</Add><b x=\"1\">2</b>");
    str attributes("<b x=\"1\">2</b>");
    EXPECT_EQ(to_std(xml_take_element(attributes)), "");
    EXPECT_TRUE(attributes.empty());
    str unclosed("<Add><ServerId>1</ServerId>");
    EXPECT_EQ(to_std(xml_take_element(unclosed)), "");
    EXPECT_TRUE(unclosed.empty());
    str text("no tag");
    EXPECT_EQ(to_std(xml_take_element(text)), "");
    EXPECT_TRUE(text.empty());
}

// Like xml_take_element this one stops at the first end tag of the name and gives up on
// attributes, but text without a tag is handed out a byte at a time instead of being dropped.
TEST(xml, next_plain_element) {
    str buffer("<a><a>1</a></a><b>2</b>");
    EXPECT_EQ(to_std(xml_next_plain_element(buffer)), "<a><a>1</a>");
    str second("<b>2</b>x");
    EXPECT_EQ(to_std(xml_next_plain_element(second)), "<b>2</b>");
    EXPECT_EQ(to_std(second), "x");
    EXPECT_EQ(to_std(xml_next_plain_element(second)), "x");  // no '<': the first byte
    str with_attributes("<b k=\"1\">2</b>");
    EXPECT_TRUE(xml_next_plain_element(with_attributes).empty());
    EXPECT_TRUE(with_attributes.empty());
}

// The arguments after the node are pairs of a child's name and the string that receives its value.
// A string whose name matches no child is left alone, so callers can preset a default, as "kept"
// shows.
TEST(xml, child_values) {
    xml_node row(str("<row><name>a&amp;b</name><x>1</x><!-- c --><x>2</x><id><i>3</i></id></row>"), 0);
    str name, x, id("unchanged"), missing("kept");
    row.get_child_texts(str("name"), name, str("x"), x, str("missing"), missing);
    EXPECT_EQ(to_std(name), "a&b");
    EXPECT_EQ(to_std(x), "2");  // the later child wins
    EXPECT_EQ(to_std(missing), "kept");
    // The contents variant hands over the raw bytes between the tags: entities stay encoded and
    // nested markup is kept, where the texts variant decodes.
    str raw_name, raw_id;
    row.get_child_contents(str("name"), raw_name, str("id"), raw_id);
    EXPECT_EQ(to_std(raw_name), "a&amp;b");
    EXPECT_EQ(to_std(raw_id), "<i>3</i>");
    // Five pairs with x named twice: both x children go to the first pair, which ends with 2, and
    // the second pair's string stays empty.
    str a, b, c, d, e;
    row.get_child_texts(str("x"), a, str("x"), b, str("name"), c, str("id"), d, str("row"), e);
    EXPECT_EQ(to_std(a), "2");
    EXPECT_TRUE(b.empty());  // the first equal name receives the value
}

TEST(xml, writing) {
    // The flag chooses the layout of the children: true puts each on a line of its own, two blanks
    // deeper and ended by CR LF; false writes them end to end.
    xml_node cfg(true);
    cfg.set_name(str("cfg"));
    xml_node a(str("a"), str("1")), b(str("b"), str("2"));
    cfg.add_child(a);
    cfg.add_child(b);
    EXPECT_EQ(to_std(cfg.to_text(false)), "<cfg>\r\n  <a>1</a>\r\n  <b>2</b>\r\n</cfg>");
    // Adding an indented node to another shifts its lines as well: a and b move from two blanks to
    // four.
    xml_node top(true);
    top.set_name(str("top"));
    top.add_child(cfg);
    EXPECT_EQ(to_std(top.to_text(false)), "<top>\r\n  <cfg>\r\n    <a>1</a>\r\n    <b>2</b>\r\n  </cfg>\r\n</top>");
    xml_node flat(false);
    flat.set_name(str("cfg"));
    flat.add_child(a);
    flat.add_child(b);
    // The argument of to_text asks for the XML declaration and is independent of the layout flag;
    // the line break after the declaration appears in the flat form too.
    EXPECT_EQ(to_std(flat.to_text(true)), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<cfg><a>1</a><b>2</b></cfg>");
    // An empty value makes a self-closing tag. Values are written between double quotes, so a
    // double quote must be escaped while the apostrophe can stay.
    xml_node attrs(str("e"), str());
    attrs.add_attribute(str("q"), str("a\"b"));
    attrs.add_attribute(str("l"), str("a<b"));
    attrs.add_attribute(str("s"), str("it's"));
    // '<' and '>' are escaped too: unescaped they would cut the element
    // short when it is read back as a child.
    EXPECT_EQ(to_std(attrs.to_text(false)), "<e q=\"a&quot;b\" l=\"a&lt;b\" s=\"it's\"/>");
    // A node without a name writes nothing at all, not even the declaration that was asked for.
    xml_node nameless(false);
    EXPECT_TRUE(nameless.to_text(true).empty());
    xml_node escaped(str("t"), str("<&>"));
    EXPECT_EQ(to_std(escaped.to_text(false)), "<t>&lt;&amp;&gt;</t>");
}

// What the row writer stores reads back the same, whatever the bytes.
TEST(xml, round_trip_of_written_values) {
    // The fixed seed makes each run draw the same values, so a failure can be repeated.
    std::mt19937 rng(5);
    for (int i = 0; i < 300; ++i) {
        str value;
        int n = static_cast<int>(rng() % 30);
        // Every third value is drawn from the twelve characters that matter to markup and
        // entities, the others from all 256 bytes, zero included. With n from 0 to 29, empty
        // values occur too.
        for (int k = 0; k < n; ++k) value += static_cast<char>(i % 3 == 0 ? "a&;\"'<> /=lt"[rng() % 12] : rng() % 256);
        xml_node cell(str("v"), value);
        cell.add_attribute(str("k"), value);
        xml_node row(false);
        row.set_name(str("row"));
        row.add_child(cell);
        // Mode 1 is needed here because to_text(true) put a declaration before the row.
        xml_node back(row.to_text(true), 1);
        str text, attribute;
        back.get_child_texts(str("v"), text);
        EXPECT_EQ(text, value);
        // The attribute takes the other way back: the cell is cut out of the raw content first, so
        // the cutter must not end it at a '>' or '/' that belongs to a value.
        str buffer = back.content();
        xml_node cell_back(xml_next_element(buffer), 0);
        EXPECT_EQ(cell_back.attribute(str("k")), value);
    }
}

// The check that a file is one whole document before the tolerant reader
// takes it.  Each case names what a damaged or foreign file looks like.
TEST(xml, document_problems) {
    struct document_case {
        const char* name;
        // A std::string with an explicit length where needed, because some cases contain zero
        // bytes at which C text would end.
        std::string text;
        const char* problem;  // a part of the description; null: whole
    };
    const document_case cases[] = {
        {"settings file", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<pbx-config><a>1</a><b/></pbx-config>",
         nullptr},
        {"blanks, comments and instructions around the root", " <!-- c --><?p x?>\n<r/>\n<!-- after -->\r\n", nullptr},
        {"byte-order mark", "\xef\xbb\xbf<r/>", nullptr},
        {"references", "<r a=\"&quot;&#34;&#x22;\">&amp;&lt;&gt;&apos;&aquot;</r>", nullptr},
        {"bytes that are no UTF-8 inside text", std::string("<r>\xff\x00\x01</r>", 10), nullptr},
        {"single-quoted attribute and blanks in tags", "<r  a='x' b=\"a/b c\">t > u</r >", nullptr},
        {"empty", "", "no root element"},
        {"only blanks", " \r\n", "no root element"},
        {"plain text", "hello", "text outside the root element at byte 0"},
        {"UTF-16 with byte-order mark", std::string("\xff\xfe<\0r\0/\0>\0", 10), "UTF-16"},
        {"UTF-16 without byte-order mark", std::string("<\0r\0/\0>\0", 8), "UTF-16"},
        {"cut inside the content", "<r><a>1</a><b>2", "element <b> is not closed"},
        {"cut after a child", "<r><a>1</a>", "element <r> is not closed"},
        {"cut inside a tag", "<r><a x=\"1", "unclosed start tag"},
        {"cut inside an end tag", "<r></r", "unclosed end tag"},
        {"end tag of another element", "<r><a></b></r>", "closes no open element"},
        {"end tag without start", "</r>", "closes no open element"},
        {"second root", "<r/><s/>", "second root element"},
        {"text after the root", "<r/>x", "text outside the root element"},
        {"bare ampersand", "<r>a & b</r>", "bare \"&\""},
        {"unknown entity", "<r>&nbsp;</r>", "bare \"&\""},
        {"character reference without digits", "<r>&#x;</r>", "bare \"&\""},
        {"unquoted attribute", "<r a=1/>", "without quotes"},
        {"attribute without value", "<r a/>", "without a value"},
        {"attributes without a blank between", "<r a=\"1\"b=\"2\"/>", "malformed attribute"},
        {"< in an attribute", "<r a=\"<\"/>", "\"<\" in an attribute"},
        {"< that starts no tag", "<r>a < b</r>", "starts no tag"},
        {"unclosed comment", "<r><!-- x</r>", "unclosed comment"},
        // What the tolerant reader would read otherwise than an XML parser.
        {"CDATA", "<r><![CDATA[<not a tag> & ]]></r>", "CDATA section or declaration"},
        {"document type", "<!DOCTYPE r><r/>", "CDATA section or declaration"},
        {"markup in a comment", "<!-- <old>1</old> --><r/>", "inside a comment or processing instruction"},
        {"two dashes in a comment", "<!-- a -- b --><r/>", "\"--\" inside a comment at byte 7"},
        {"a dash before the end of a comment", "<r><!-- a ---></r>", "\"--\" inside a comment at byte 10"},
        {"markup in an instruction", "<?p a>b?><r/>", "inside a comment or processing instruction"},
        {"\"->\" in text", "<r>a->b</r>", "after \"/\", \"?\" or \"-\" in text"},
        {"\"/>\" in text", "<r><a>x/>y</a></r>", "after \"/\", \"?\" or \"-\" in text"},
        {"\"->\" in an attribute", "<r a=\"x->\"/>", "would cut short"},
        {"blank in a single-quoted value", "<r a='x y'/>", "would cut short"},
        {"slash in a single-quoted value", "<r a='x/y'/>", "would cut short"},
        {"blanks around =", "<r a = \"x\"/>", "without a value"},
        {"unclosed instruction", "<?xml version", "unclosed processing instruction"},
    };
    for (const document_case& c : cases) {
        // The size goes along for the same reason: from a bare pointer the UTF-16 cases would end
        // after their first '<'.
        std::string problem = to_std(xml_document_problem(str(c.text.data(), static_cast<int>(c.text.size()))));
        if (!c.problem)
            EXPECT_EQ(problem, "") << c.name;
        else
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
    }
    // One tag more than xml_max_depth is opened. None is closed either, so the depth must be
    // reported before the end of the text is reached and shows them open.
    std::string deep;
    for (int i = 0; i <= xml_max_depth; ++i) deep += "<a>";
    EXPECT_NE(to_std(xml_document_problem(str(deep.c_str()))).find("nested too deeply"), std::string::npos);
}

// A document cut anywhere before its end tag is refused, and whatever the
// writer makes passes.
TEST(xml, every_cut_of_a_written_document_is_refused) {
    xml_node root(false);
    root.set_name(str("row"));
    // Each cell carries all five characters that have entities in its text, so cuts also fall
    // inside entities and quoted values.
    for (const char* name : {"a", "b", "c"}) {
        xml_node cell(str(name), str("v<&>\"'"));
        cell.add_attribute(str("k"), str("x&\"y"));
        root.add_child(cell);
    }
    str whole = root.to_text(true);
    // Were the whole document refused, the refusal of its cuts would prove nothing, hence the
    // assertion.
    ASSERT_EQ(to_std(xml_document_problem(whole)), "");
    // The text ends with the root's end tag and no line break, so even the longest cut lacks its
    // '>'. The first one, of length 0, is the empty document.
    for (int cut = 0; cut < whole.length(); ++cut)
        EXPECT_NE(to_std(xml_document_problem(whole.left(cut))), "") << to_std(whole.left(cut));
}

// What the check accepts, the reader reads as an XML parser does (python's
// minidom here): the same root, the same children in order with the same
// texts and attributes.
TEST(xml, accepted_documents_read_as_an_xml_parser_reads_them) {
    const char* documents[] = {
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<!-- saved -->\r\n<pbx-config><a k=\"1/2\">x &amp; y</a>"
        "<b/><c k='v'>a>b</c><!-- c --><d>&lt;&gt;&quot;&apos;</d></pbx-config>\r\n",
        "<row><alias>x</alias><?p x?><pin encrypted=\"true\">AAE=</pin></row>",
    };
    for (const char* doc : documents) {
        ASSERT_EQ(to_std(xml_document_problem(str(doc))), "") << doc;
        // Python opens the file by its bare name, so it has to be written to the directory in
        // which the command runs.
        write_peer_file("doc.xml", doc);
        // The script prints the root's name, then a line for each child element with its name, its
        // sorted attributes and its joined text. The loop below builds the same lines from our
        // reader.
        std::string peer = run_command(
            "python3 -c \"import xml.dom.minidom as m; r = m.parse('doc.xml').documentElement; "
            "print(r.tagName); [print(c.tagName, sorted(c.attributes.items()), "
            "''.join(t.data for t in c.childNodes if t.nodeType == t.TEXT_NODE)) "
            "for c in r.childNodes if c.nodeType == c.ELEMENT_NODE]\"");
        xml_node root(str(doc), 1);
        std::string ours = to_std(root.name()) + "\n";
        str content = root.content();
        while (!content.empty()) {
            xml_node child(xml_next_element(content), 0);
            // Comments and instructions are cut out like elements but have no name. minidom's side
            // leaves them out by node type, so they are passed over here.
            if (child.name().empty()) continue;
            std::string attributes = "[";
            for (const str& a : child.attributes()) {
                // The list holds whole pieces such as k="1/2". The key is the part before the
                // first '=', and the value is fetched by that key so that it comes back decoded.
                str key = a.field(0, '=');
                if (attributes.size() > 1) attributes += ", ";
                // The punctuation copies how python prints a list of pairs, for example [('k',
                // '1/2')]. Python sorts its attributes and this loop does not, so a document with
                // several must list them in sorted order.
                attributes += "('" + to_std(key) + "', '" + to_std(child.attribute(key)) + "')";
            }
            ours += to_std(child.name()) + " " + attributes + "] " + to_std(child.text()) + "\n";
        }
        EXPECT_EQ(ours, peer) << doc;
    }
}
