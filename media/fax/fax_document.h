// A fax document: received (or sent) T.4 coded pages turned into a PDF held
// in memory.
//
// The receiving fax session feeds each page's bits through `add_bit`; the
// document splits them into coded lines at each EOL, checks that each line
// decodes (one-dimensional MH, or two-dimensional MR lines when the page
// allows them) to exactly the page width, and keeps the code bits of the
// good lines, without EOL and fill, as the page's CCITTFaxDecode image.  No
// pixel image is built for output; the decoded pixels serve only as the
// reference line of the next two-dimensional line.
//
// Use: `reset`, then per page `start_page`, the bits, `write_pdf_page`;
// after the last page `finish_pdf` and `pdf_text`.
//
// Bounds (a peer that sends bits without EOL, or pages without end, cannot
// grow memory): a coded line longer than 8 bits per pixel plus 64 bits is
// dropped like any bad line; lines that would take the PDF past
// `fax_pdf_size_limit` and pages past `fax_page_limit` are dropped with one
// log line each.  Work per received bit is constant except at a line end,
// which costs one pass over the line.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/str.h"

constexpr int32_t fax_page_limit = 250;
constexpr uint32_t fax_pdf_size_limit = 32u << 20;

class fax_document {
public:
    fax_document() { reset(); }

    void reset();
    // Starts collecting a page.  K: 0 for one-dimensional coding only, 4 when
    // two-dimensional lines may occur; columns: the page width in pixels;
    // fine: fine vertical resolution (standard doubles each line's height).
    void start_page(int32_t port, int32_t domain, int32_t k, int32_t columns, bool fine);
    // One received bit of T.4 coded data, in transmission order.
    void add_bit(int bit);
    // One bit of the current page's image data, most significant bit first.
    void put_bit(int bit);
    // Closes the current page into the PDF and prepares the next.
    void write_pdf_page();
    // Appends the catalog, page tree, cross-reference table and trailer;
    // false, and nothing appended, when the document is finished already
    // (a repeated end of the document).
    bool finish_pdf();
    bool finished() const { return finished_; }
    // The PDF text written so far.
    str pdf_text() const;

    // The product and its platform in the PDF header comment
    // ("calvorn/1.0 (Linux x86_64)"); "calvorn" until set.
    void set_identity(const str& identity) { identity_ = identity; }

    int32_t pages() const { return pages_; }
    int32_t rows() const { return rows_; }
    const str& image_data() const { return image_data_; }

private:
    enum class line_mode { one_dimensional, two_dimensional };

    void end_line();
    bool decode_mh_line(uint32_t from, uint32_t& kept_end);
    bool decode_mr_line(uint32_t from, uint32_t& kept_end);
    int32_t decode_run(int colour, uint32_t& position) const;
    void fill_to(int32_t p, int& colour, bool change);
    void find_b1_b2(int colour);
    void start_pdf();
    void append_pdf(const str& text);
    void begin_object(int32_t number);
    void clear_page();

    int32_t pages_ = 0;
    bool finished_ = false;
    str image_data_;
    uint8_t bit_byte_ = 0;
    uint8_t bit_mask_ = 128;
    std::vector<str> pdf_chunks_;
    uint32_t pdf_length_ = 0;
    int32_t k_ = 0;
    int32_t columns_ = 0;
    bool fine_ = false;
    std::map<int32_t, uint32_t> object_offsets_;
    uint32_t line_bits_ = 0;
    bool line_overflow_ = false;  // the line passed the bound: dropped at its EOL
    std::vector<uint8_t> line_buffer_;
    std::vector<uint8_t> reference_line_;  // 1 white, 0 black
    std::vector<uint8_t> coding_line_;
    int32_t a0_ = -1;
    int32_t b1_ = 0;
    int32_t b2_ = 0;
    int32_t zero_run_ = 0;
    int32_t rows_ = 0;
    int32_t port_ = 0;
    int32_t domain_ = 0;
    bool size_logged_ = false;
    str identity_;
};
