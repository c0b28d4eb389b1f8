// T.4 coding: our MH coder read back by libtiff's fax2tiff, received pages
// (ours in MH, libtiff's in two-dimensional MR) checked line by line and
// rendered by poppler from our PDF, and the line checker's edge cases.
#include <gtest/gtest.h>

#include <string>

#include "media/fax/fax_document.h"
#include "media/fax/t4_codes.h"
#include "media/fax/t4_encoder.h"
#include "tests/log_capture.h"
#include "tests/media/fax_test_util.h"
#include "tests/run_command.h"

namespace {

std::string coded_bits_text(const str& data) {
    std::string t;
    for (int i = 0; i < data.length(); ++i)
        for (int k = 7; k >= 0; --k) t += ((data.at(i) >> k) & 1) ? '1' : '0';
    return t;
}

std::string code_text(t4_code c) {
    std::string t;
    for (int i = c.length - 1; i >= 0; --i) t += ((c.bits >> i) & 1) ? '1' : '0';
    return t;
}

TEST(t4_codes, tables_and_trees) {
    // First entries as the code tables give them.
    EXPECT_EQ(code_text(t4_terminating_code(t4_colour::white, 0)), "00110101");
    EXPECT_EQ(code_text(t4_terminating_code(t4_colour::white, 1)), "000111");
    EXPECT_EQ(code_text(t4_terminating_code(t4_colour::white, 2)), "0111");
    EXPECT_EQ(code_text(t4_terminating_code(t4_colour::black, 0)), "0000110111");
    EXPECT_EQ(code_text(t4_terminating_code(t4_colour::black, 1)), "010");
    EXPECT_EQ(code_text(t4_terminating_code(t4_colour::black, 2)), "11");
    EXPECT_EQ(code_text(t4_makeup_code(t4_colour::white, 0)), "11011");
    EXPECT_EQ(code_text(t4_makeup_code(t4_colour::black, 0)), "0000001111");
    // Every code walks its tree to a leaf of its own run length; the only
    // dead branch is eight 0 bits.
    for (t4_colour c : {t4_colour::white, t4_colour::black}) {
        const t4_tree_node* tree = t4_tree(c);
        for (int i = 0; i < 104; ++i) {
            t4_code code = i < 64 ? t4_terminating_code(c, i) : t4_makeup_code(c, i - 64);
            int want = i < 64 ? i : 64 * (i - 63);
            int node = 0;
            for (int k = code.length - 1; k >= 0; --k) {
                int b = (code.bits >> k) & 1;
                ASSERT_GE(tree[node].value[b], 0);
                if (k == 0) {
                    EXPECT_TRUE(tree[node].leaf[b]);
                    EXPECT_EQ(tree[node].value[b], want);
                } else {
                    ASSERT_FALSE(tree[node].leaf[b]);
                    node = tree[node].value[b];
                }
            }
        }
        int dead = 0;
        for (int i = 0; i < 104; ++i)
            for (int b = 0; b < 2; ++b) dead += tree[i].value[b] < 0;
        EXPECT_EQ(dead, 1);
    }
}

TEST(t4_encoder, rows_and_return_to_control) {
    test_page white;
    white.height = 1;
    white.bits.assign(216, 0);
    std::string t = coded_bits_text(t4_encoder(white.as_str(), 1728, 1).encode());
    std::string row = eol + "010011011" + "00110101";
    EXPECT_EQ(t.substr(0, row.size()), row);
    std::string rest = t.substr(row.size());
    for (int i = 0; i < 6; ++i) EXPECT_EQ(rest.substr(12 * i, 12), eol);
    EXPECT_EQ(rest.size(), 72u + 3u);  // 29 + 72 bits padded to 13 bytes
    EXPECT_EQ(rest.substr(72), "000");

    test_page black_first;
    black_first.height = 1;
    black_first.bits.assign(216, 0);
    black_first.bits[0] = 0xC0;  // two black pixels, then white
    t = coded_bits_text(t4_encoder(black_first.as_str(), 1728, 1).encode());
    EXPECT_EQ(t.substr(0, 12 + 8 + 2), eol + "00110101" + "11");

    // A short bitmap is white beyond its end: h rows give h + 6 EOLs.
    t = coded_bits_text(t4_encoder(str(), 1728, 3).encode());
    size_t eols = 0;
    for (size_t at = t.find(eol); at != std::string::npos; at = t.find(eol, at + 1)) ++eols;
    EXPECT_EQ(eols, 9u);
}

TEST(t4_encoder, fax2tiff_reads_our_page) {
    test_page page = make_test_page(240, 5);
    str coded = t4_encoder(page.as_str(), 1728, page.height).encode();
    ASSERT_TRUE(write_fax_file("page.g3", coded));
    // fax2tiff repeats its complaint about a bad line without end: the
    // pipe cuts it short.
    std::string errors = run_command("timeout 60 fax2tiff -M -1 -o page.tif page.g3 2>&1 | head -c 2000");
    EXPECT_EQ(errors, "");
    test_page back;
    ASSERT_TRUE(read_tiff_page("page.tif", back));
    ASSERT_EQ(back.width, 1728);
    // fax2tiff reads the five empty lines between the six EOLs of the
    // return to control as white rows.
    ASSERT_EQ(back.height, page.height + 5);
    for (int row = 0; row < back.height; ++row)
        for (int x = 0; x < 1728; ++x)
            ASSERT_EQ(back.black(row, x), row < page.height && page.black(row, x)) << row << "," << x;
}

// The page through the receiving document and poppler: same pixels.
void expect_pdf_page_equals(const str& pdf, const test_page& page) {
    ASSERT_TRUE(write_fax_file("fax.pdf", pdf));
    int status = 0;
    std::string info = run_command("pdfinfo fax.pdf 2>&1", &status);
    ASSERT_EQ(status, 0) << info;
    EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
    std::string errors = run_command("pdfimages -tiff fax.pdf img 2>&1", &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(errors, "");
    test_page back;
    ASSERT_TRUE(read_tiff_page("img-000.tif", back));
    ASSERT_EQ(back.width, page.width);
    ASSERT_EQ(back.height, page.height);
    for (int row = 0; row < page.height; ++row)
        for (int x = 0; x < page.width; ++x) ASSERT_EQ(back.black(row, x), page.black(row, x)) << row << "," << x;
}

TEST(t4_receive, our_mh_page_reaches_the_pdf_unchanged) {
    test_page page = make_test_page(200, 9);
    fax_document doc;
    doc.start_page(3, 0, 0, 1728, true);
    feed_bytes(doc, t4_encoder(page.as_str(), 1728, page.height).encode());
    EXPECT_EQ(doc.rows(), page.height);
    doc.write_pdf_page();
    doc.finish_pdf();
    expect_pdf_page_equals(doc.pdf_text(), page);
}

// libtiff's Group 3 coder with two-dimensional lines (K = 4 at fine
// resolution): its raw strip is T.4 data with EOLs and tag bits.
str libtiff_mr_page(const test_page& page) {
    TIFF* t = TIFFOpen("mr.tif", "w");
    if (!t) return str();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, page.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_2DENCODING);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, page.height);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 196.0);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    for (int row = 0; row < page.height; ++row)
        TIFFWriteScanline(t, const_cast<uint8_t*>(&page.bits[static_cast<size_t>(row * page.stride())]),
                          static_cast<uint32_t>(row), 0);
    TIFFClose(t);
    t = TIFFOpen("mr.tif", "r");
    if (!t) return str();
    tmsize_t size = TIFFRawStripSize(t, 0);
    std::vector<uint8_t> raw(static_cast<size_t>(size));
    TIFFReadRawStrip(t, 0, raw.data(), size);
    TIFFClose(t);
    return str(raw.data(), static_cast<int>(size));
}

TEST(t4_receive, two_dimensional_page_from_libtiff) {
    test_page page = make_test_page(160, 13);
    str raw = libtiff_mr_page(page);
    ASSERT_FALSE(raw.empty());
    fax_document doc;
    doc.start_page(3, 0, 4, 1728, true);
    feed_bytes(doc, raw);
    for (int i = 0; i < 6; ++i) feed_text(doc, eol);  // the strip has no RTC
    EXPECT_EQ(doc.rows(), page.height);
    doc.write_pdf_page();
    doc.finish_pdf();
    expect_pdf_page_equals(doc.pdf_text(), page);
}

// Lines fed after one EOL (which ends the empty line before it).
struct line_case {
    const char* name;
    int k;
    std::string lines;  // each followed by its EOL
    int rows;
};

const std::string white_1727 = "011000" "00110100";         // 1664 + 63
const std::string white_1729 = "010011011" "000111";        // 1728 + 1
const std::string mr_horizontal_100 = "0" "001" "11011" "00010101" "0000001011011" "000011001100";

TEST(t4_receive, line_cases) {
    const line_case cases[] = {
        {"exact width", 0, white_1728 + eol, 1},
        {"one pixel short", 0, white_1727 + eol, 0},
        {"one pixel long", 0, white_1729 + eol, 0},
        {"fill before the EOL", 0, white_1728 + "0000000000000" + eol, 1},
        {"two EOLs in a row: an empty line", 0, eol + eol, 0},
        // White 3, black 2, white 1664 + 59.
        {"K 0 reads a leading 1 as code", 0, "1000" "11" "011000" "01001010" + eol, 1},
        {"tag 1: MH line", 4, "1" + white_1728 + eol, 1},
        {"tag 0: MR horizontal then vertical 0", 4, mr_horizontal_100 + eol + "0" "1" "1" + eol, 2},
        // An all-black MH line (white 0, black 1728 + 0), then vertical left
        // 3 under the black pixel 0: a changing element before the line.
        {"MR vertical left past a0 breaks the line", 4,
         "1" "00110101" "0000001100101" "0000110111" + eol + "0" "0000010" "1" + eol, 1},
        {"MR line that stops short", 4, "0" "010" + eol, 0},
        {"MH run codes broken by a dead branch", 0, "0000000011" + eol, 0},
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.name);
        fax_document doc;
        doc.start_page(1, 0, c.k, 1728, true);
        feed_text(doc, eol + c.lines);
        EXPECT_EQ(doc.rows(), c.rows);
    }
}

TEST(t4_receive, kept_bits_are_the_codes_without_eol_and_fill) {
    fax_document doc;
    doc.start_page(1, 0, 4, 1728, true);
    std::string line = "1" + white_1728;  // 18 bits with the tag
    feed_text(doc, eol);
    for (int i = 0; i < 4; ++i) feed_text(doc, line + "000000" + eol);
    ASSERT_EQ(doc.rows(), 4);
    std::string all = line + line + line + line;  // 72 bits: 9 bytes
    EXPECT_EQ(coded_bits_text(doc.image_data()), all);
    feed_text(doc, line + eol);
    doc.write_pdf_page();  // pads the 90 bits to 12 bytes
    std::string pdf(doc.pdf_text().view());
    EXPECT_NE(pdf.find("/Length 12\n"), std::string::npos);
    size_t at = pdf.find("stream\n") + 7;
    std::string image = pdf.substr(at, 12);
    std::string expected = all + line + "000000";
    for (size_t i = 0; i < 12; ++i) {
        int byte = 0;
        for (int k = 0; k < 8; ++k) byte = (byte << 1) | (expected[i * 8 + k] == '1');
        EXPECT_EQ(static_cast<uint8_t>(image[i]), byte) << i;
    }
}

TEST(t4_receive, progress_message_every_100_rows) {
    log_capture log(log_category::media, 9);
    fax_document doc;
    doc.start_page(7, 0, 0, 1728, true);
    feed_text(doc, eol);
    for (int i = 0; i < 99; ++i) feed_text(doc, white_1728 + eol);
    EXPECT_EQ(log.text().find("Received FAX"), std::string::npos);
    feed_text(doc, white_1728 + eol);
    EXPECT_NE(log.text().find("Port 7: Received FAX 100 lines so far (212 bytes)"), std::string::npos) << log.text();
}

TEST(t4_receive, endless_line_is_bounded_and_dropped) {
    fax_document doc;
    doc.start_page(1, 0, 0, 1728, true);
    feed_text(doc, eol);
    // A peer that sends code without EOL for a long time (white runs of 2).
    for (int i = 0; i < 200000; ++i) feed_text(doc, "0111");
    feed_text(doc, eol + white_1728 + eol);
    EXPECT_EQ(doc.rows(), 1);
}

TEST(t4_receive, no_page_started_decodes_nothing) {
    fax_document doc;
    feed_text(doc, eol + white_1728 + eol);
    EXPECT_EQ(doc.rows(), 0);
}

}  // namespace
