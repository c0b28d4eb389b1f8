// XML elements: reading, child walks, writing, and the round trip of the
// row and settings files.
#include "core/xml.h"

#include <gtest/gtest.h>

#include <random>

#include "peer.h"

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

    xml_node single(str("<a t='b c'>x</a>"), 0);  // single quotes do not protect blanks
    EXPECT_EQ(single.attributes().size(), 2u);
    xml_node dbl(str("<a t=\"b /> c\">x</a>"), 0);
    EXPECT_EQ(to_std(dbl.attribute(str("t"))), "b /> c");
    EXPECT_EQ(to_std(dbl.content()), "x");

    xml_node raw(str("<a u=a&amp;b q=\"a&amp;b\" s='x&lt;'>t</a>"), 0);
    EXPECT_EQ(to_std(raw.attribute(str("u"))), "a&amp;b");  // unquoted: as it stands
    EXPECT_EQ(to_std(raw.attribute(str("q"))), "a&b");
    EXPECT_EQ(to_std(raw.attribute(str("s"))), "x<");
    EXPECT_TRUE(raw.attribute(str("Q")).empty());

    xml_node spaced(str("<a b = \"1\"/>"), 0);
    EXPECT_EQ(spaced.attributes().size(), 3u);
    EXPECT_TRUE(spaced.attribute(str("b")).empty());

    xml_node text(str("<a>x &lt; y &#65; &aquot;</a>"), 0);
    EXPECT_EQ(to_std(text.text()), "x < y &#65; \"");
    xml_node unclosed(str("<a><b>"), 0);
    EXPECT_EQ(to_std(unclosed.name()), "a");
    EXPECT_TRUE(unclosed.content().empty());
}

TEST(xml, next_element) {
    str buffer("<a>1</a><b/>");
    EXPECT_EQ(to_std(xml_next_element(buffer)), "<a>1</a>");
    EXPECT_EQ(to_std(buffer), "<b/>");
    str decl("<?xml version=\"1.0\"?><row/>");
    EXPECT_EQ(to_std(xml_next_element(decl)), "<?xml version=\"1.0\"?>");
    EXPECT_EQ(to_std(xml_next_element(decl)), "<row/>");
    EXPECT_TRUE(decl.empty());
    str open("<a><b>1</b>");
    EXPECT_EQ(to_std(xml_next_element(open)), "<a><b>1</b>");
    EXPECT_TRUE(open.empty());
    str nested("  <a><a>x</a><b/></a>tail");
    EXPECT_EQ(to_std(xml_next_element(nested)), "  <a><a>x</a><b/></a>");
    EXPECT_EQ(to_std(nested), "tail");
}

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

TEST(xml, child_values) {
    xml_node row(str("<row><name>a&amp;b</name><x>1</x><!-- c --><x>2</x><id><i>3</i></id></row>"), 0);
    str name, x, id("unchanged"), missing("kept");
    row.get_child_texts(str("name"), name, str("x"), x, str("missing"), missing);
    EXPECT_EQ(to_std(name), "a&b");
    EXPECT_EQ(to_std(x), "2");  // the later child wins
    EXPECT_EQ(to_std(missing), "kept");
    str raw_name, raw_id;
    row.get_child_contents(str("name"), raw_name, str("id"), raw_id);
    EXPECT_EQ(to_std(raw_name), "a&amp;b");
    EXPECT_EQ(to_std(raw_id), "<i>3</i>");
    str a, b, c, d, e;
    row.get_child_texts(str("x"), a, str("x"), b, str("name"), c, str("id"), d, str("row"), e);
    EXPECT_EQ(to_std(a), "2");
    EXPECT_TRUE(b.empty());  // the first equal name receives the value
}

TEST(xml, writing) {
    xml_node cfg(true);
    cfg.set_name(str("cfg"));
    xml_node a(str("a"), str("1")), b(str("b"), str("2"));
    cfg.add_child(a);
    cfg.add_child(b);
    EXPECT_EQ(to_std(cfg.to_text(false)), "<cfg>\r\n  <a>1</a>\r\n  <b>2</b>\r\n</cfg>");
    xml_node top(true);
    top.set_name(str("top"));
    top.add_child(cfg);
    EXPECT_EQ(to_std(top.to_text(false)), "<top>\r\n  <cfg>\r\n    <a>1</a>\r\n    <b>2</b>\r\n  </cfg>\r\n</top>");
    xml_node flat(false);
    flat.set_name(str("cfg"));
    flat.add_child(a);
    flat.add_child(b);
    EXPECT_EQ(to_std(flat.to_text(true)), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<cfg><a>1</a><b>2</b></cfg>");
    xml_node attrs(str("e"), str());
    attrs.add_attribute(str("q"), str("a\"b"));
    attrs.add_attribute(str("l"), str("a<b"));
    attrs.add_attribute(str("s"), str("it's"));
    // '<' and '>' are escaped too: unescaped they would cut the element
    // short when it is read back as a child.
    EXPECT_EQ(to_std(attrs.to_text(false)), "<e q=\"a&quot;b\" l=\"a&lt;b\" s=\"it's\"/>");
    xml_node nameless(false);
    EXPECT_TRUE(nameless.to_text(true).empty());
    xml_node escaped(str("t"), str("<&>"));
    EXPECT_EQ(to_std(escaped.to_text(false)), "<t>&lt;&amp;&gt;</t>");
}

// What the row writer stores reads back the same, whatever the bytes.
TEST(xml, round_trip_of_written_values) {
    std::mt19937 rng(5);
    for (int i = 0; i < 300; ++i) {
        str value;
        int n = static_cast<int>(rng() % 30);
        for (int k = 0; k < n; ++k) value += static_cast<char>(i % 3 == 0 ? "a&;\"'<> /=lt"[rng() % 12] : rng() % 256);
        xml_node cell(str("v"), value);
        cell.add_attribute(str("k"), value);
        xml_node row(false);
        row.set_name(str("row"));
        row.add_child(cell);
        xml_node back(row.to_text(true), 1);
        str text, attribute;
        back.get_child_texts(str("v"), text);
        EXPECT_EQ(text, value);
        str buffer = back.content();
        xml_node cell_back(xml_next_element(buffer), 0);
        EXPECT_EQ(cell_back.attribute(str("k")), value);
    }
}
