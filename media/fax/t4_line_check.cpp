// The receiving side of T.4 coding: received bits split into coded lines at
// each EOL, each line decoded only to see that it gives exactly one page
// width of pixels, and the code bits of good lines kept as image data.
//
// Bounds: the line buffer holds at most 8 bits per pixel plus 64 (13888
// bits for 1728 pixels, well above the longest valid line); a line that
// passes it is dropped at its EOL.  Decoding walks each line once: run
// codes through the trees, and the changing-element search of
// two-dimensional lines resumes from the current position.
#include "core/format.h"
#include "core/log.h"
#include "media/fax/fax_document.h"
#include "media/fax/t4_codes.h"

namespace {

constexpr uint32_t line_growth = 1000;

uint32_t line_bound(int32_t columns) {
    return 8u * static_cast<uint32_t>(columns) + 64u;
}

// Pixel values of the reference and coding lines.
uint8_t pixel_of(int colour) {
    return colour == 0 ? 1 : 0;  // white 1, black 0
}

}  // namespace

void fax_document::add_bit(int bit) {
    if (bit) {
        if (zero_run_ == 11) {
            // An EOL: its eleven 0 bits stay at the end of the line.
            zero_run_ = 0;
            end_line();
            return;
        }
        zero_run_ = 0;
    } else {
        // Fill: runs of more than eleven 0 bits shrink to eleven.
        if (zero_run_ == 11) return;
        ++zero_run_;
    }
    if (line_overflow_) return;
    if (line_bits_ >= line_bound(columns_)) {
        line_overflow_ = true;
        return;
    }
    if (line_bits_ == line_buffer_.size()) line_buffer_.resize(line_buffer_.size() + line_growth);
    line_buffer_[line_bits_++] = static_cast<uint8_t>(bit ? 1 : 0);
}

void fax_document::end_line() {
    uint32_t kept_end = 0;
    bool good = false;
    if (!line_overflow_ && columns_ > 0) {
        if (k_ < 1)
            good = decode_mh_line(0, kept_end);
        else if (line_bits_ > 0 && line_buffer_[0] == 1)
            good = decode_mh_line(1, kept_end);
        else
            good = decode_mr_line(1, kept_end);
    }
    if (good && static_cast<uint64_t>(pdf_length_) + static_cast<uint64_t>(image_data_.length()) + kept_end / 8 + 1 >
                    fax_pdf_size_limit) {
        if (!size_logged_)
            log_domain_message(log_category::media, 5, domain_, "Port %d: FAX document exceeds %d bytes, lines dropped",
                               format_arg_int(port_), format_arg_uint(fax_pdf_size_limit));
        size_logged_ = true;
        good = false;
    }
    if (good) {
        reference_line_.swap(coding_line_);
        for (uint32_t i = 0; i < kept_end; ++i) put_bit(line_buffer_[i]);
        ++rows_;
        if (rows_ % 100 == 0)
            log_domain_message(log_category::media, 9, domain_, "Port %d: Received FAX %d lines so far (%d bytes)",
                               format_arg_int(port_), format_arg_int(rows_), format_arg_int(image_data_.length()));
    }
    line_bits_ = 0;
    line_overflow_ = false;
    zero_run_ = 0;
}

// One run of a colour: make-up codes add up until a terminating code.
// -1 when the bits run out or reach a dead branch; the bits read are
// consumed either way.
int32_t fax_document::decode_run(int colour, uint32_t& position) const {
    const t4_tree_node* tree = t4_tree(static_cast<t4_colour>(colour));
    int32_t total = 0;
    int node = 0;
    while (position < line_bits_) {
        int b = line_buffer_[position++];
        const t4_tree_node& n = tree[node];
        if (n.value[b] < 0) return -1;
        if (!n.leaf[b]) {
            node = n.value[b];
            continue;
        }
        total += n.value[b];
        if (n.value[b] < 64) return total;
        node = 0;
    }
    return -1;
}

// One-dimensional line: runs from white on; good when they add up to the
// page width exactly.  `kept_end` is the end of the last complete code.
bool fax_document::decode_mh_line(uint32_t from, uint32_t& kept_end) {
    uint32_t position = from;
    int colour = 0;
    int64_t a0 = -1;
    kept_end = from;
    while (position < line_bits_) {
        int32_t run = decode_run(colour, position);
        if (run < 0) break;
        int64_t end = a0 + run < columns_ ? a0 + run : columns_ - 1;
        for (int64_t x = a0 + 1; x <= end; ++x) coding_line_[static_cast<size_t>(x)] = pixel_of(colour);
        a0 += run;
        kept_end = position;
        colour ^= 1;
    }
    return a0 + 1 == columns_;
}

// Fills the coding line after a0 up to p - 1 with the colour, switches the
// colour when asked, and gives pixel p the (new) colour; a0 becomes p.
void fax_document::fill_to(int32_t p, int& colour, bool change) {
    int32_t start = a0_ + 1 < 0 ? 0 : a0_ + 1;
    int32_t end = p - 1 < columns_ - 1 ? p - 1 : columns_ - 1;
    for (int32_t x = start; x <= end; ++x) coding_line_[static_cast<size_t>(x)] = pixel_of(colour);
    if (change) colour ^= 1;
    if (p > a0_ && p >= 0 && p < columns_) coding_line_[static_cast<size_t>(p)] = pixel_of(colour);
    a0_ = p;
}

// b1: the first changing element of the reference line after a0 whose
// colour is opposite to the current one; b2: the next changing element.
void fax_document::find_b1_b2(int colour) {
    uint8_t current = pixel_of(colour);
    int32_t x = a0_ + 1 < 0 ? 0 : a0_ + 1;
    auto left = [&](int32_t i) { return i == 0 ? current : reference_line_[static_cast<size_t>(i - 1)]; };
    while (x < columns_ && !(reference_line_[static_cast<size_t>(x)] != current && left(x) == current)) ++x;
    b1_ = x;
    x = b1_ + 1;
    while (x < columns_ && !(reference_line_[static_cast<size_t>(x)] == current && left(x) != current)) ++x;
    b2_ = x < columns_ ? x : columns_;
}

// Two-dimensional line against the reference line; good when the coding
// reaches the end of the line (a0 at the page width) with every changing
// element in order.
bool fax_document::decode_mr_line(uint32_t from, uint32_t& kept_end) {
    uint32_t position = from;
    int colour = 0;
    a0_ = -1;
    kept_end = from;
    while (position < line_bits_ && a0_ < columns_) {
        auto bit = [&](uint32_t i) { return position + i < line_bits_ ? line_buffer_[position + i] : 0; };
        uint32_t length = 0;
        int32_t shift = 0;
        enum class mode { pass, horizontal, vertical, other } m = mode::other;
        if (bit(0)) {
            m = mode::vertical, length = 1, shift = 0;
        } else if (bit(1)) {
            m = mode::vertical, length = 3, shift = bit(2) ? 1 : -1;
        } else if (bit(2)) {
            m = mode::horizontal, length = 3;
        } else if (bit(3)) {
            m = mode::pass, length = 4;
        } else if (bit(4)) {
            m = mode::vertical, length = 6, shift = bit(5) ? 2 : -2;
        } else if (bit(5)) {
            m = mode::vertical, length = 7, shift = bit(6) ? 3 : -3;
        }
        if (m == mode::other || position + length > line_bits_) break;
        position += length;
        switch (m) {
            case mode::pass:
                find_b1_b2(colour);
                fill_to(b2_, colour, false);
                break;
            case mode::vertical: {
                find_b1_b2(colour);
                int32_t p = b1_ + shift;
                // A changing element left of a0 breaks the line.
                if (p < a0_) return false;
                fill_to(p, colour, true);
                break;
            }
            case mode::horizontal: {
                // Both runs must decode: a broken run would let the codes
                // after it be read out of step.
                int32_t run = decode_run(colour, position);
                if (run < 0) return false;
                fill_to((a0_ < 0 ? 0 : a0_) + run, colour, true);
                run = decode_run(colour, position);
                if (run < 0) return false;
                fill_to(a0_ + run, colour, true);
                break;
            }
            case mode::other:
                break;
        }
        kept_end = position;
    }
    return a0_ == columns_;
}
