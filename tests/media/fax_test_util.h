// Test pages for the fax tests: bitmaps with the shapes that stress T.4
// coding, their files, the pages that libtiff reads back from the files
// that fax2tiff, pdfimages and spandsp write, and a UDPTL framer for the
// IFP packets of spandsp's T.38 core.
#pragma once

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/str.h"
#include "media/fax/fax_document.h"
#include "tests/test_util.h"

struct test_page {
    int width = 1728;
    int height = 0;
    std::vector<uint8_t> bits;  // rows of width / 8 bytes, MSB first, 1 = black

    int stride() const { return (width + 7) / 8; }
    bool black(int row, int x) const { return (bits[static_cast<size_t>(row * stride() + x / 8)] >> (7 - x % 8)) & 1; }
    void set(int row, int x) {
        bits[static_cast<size_t>(row * stride() + x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    str as_str() const { return str(bits.data(), static_cast<int>(bits.size())); }
};

// White rows, a black row, rows of single alternating pixels (the longest
// codes), rows starting and ending black, long runs past 64 and 1728-wide
// runs, rectangles and random speckle.
inline test_page make_test_page(int height, unsigned seed) {
    test_page p;
    p.height = height;
    p.bits.assign(static_cast<size_t>(p.stride() * height), 0);
    std::mt19937 rng(seed);
    for (int row = 0; row < height; ++row) {
        switch (row % 8) {
            case 0:
                break;  // white
            case 1:
                if (row % 16 == 1)
                    for (int x = 0; x < p.width; ++x) p.set(row, x);
                break;
            case 2:
                // Single pixels from white on: 1728 runs, the most that
                // fax2tiff's one-dimensional decoder has room for.
                for (int x = 1; x < p.width; x += 2) p.set(row, x);
                break;
            case 3:
                for (int x = 0; x < 70; ++x) p.set(row, x);
                for (int x = p.width - 130; x < p.width; ++x) p.set(row, x);
                break;
            default:
                for (int x = 0; x < p.width; ++x)
                    if (rng() % 7 == 0) p.set(row, x);
                for (int x = 200 + row; x < 300 + row && x < p.width; ++x) p.set(row, x);
                break;
        }
    }
    return p;
}

inline bool write_fax_file(const std::string& path, const str& data) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data.c_str(), 1, static_cast<size_t>(data.length()), f) == static_cast<size_t>(data.length());
    return fclose(f) == 0 && ok;
}

// Page `n` (from 1): n black bars on white, a few runs a line, so that
// it goes through in seconds (the calls through the server program).
inline test_page bar_test_page(int n) {
    test_page p;
    p.height = 200;
    p.bits.assign(static_cast<size_t>(p.stride() * p.height), 0);
    for (int bar = 0; bar < n; ++bar)
        for (int row = 20 + 40 * bar; row < 40 + 40 * bar; ++row)
            for (int x = 200; x < 1500; ++x) p.set(row, x);
    return p;
}

// Page `n` of a bilevel TIFF file, 1 = black whatever its photometric
// interpretation; false when libtiff cannot read it.
inline bool read_tiff_page(const std::string& path, test_page& page, int n = 0) {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return false;
    if (n > 0 && !TIFFSetDirectory(t, static_cast<tdir_t>(n))) {
        TIFFClose(t);
        return false;
    }
    uint32_t w = 0, h = 0;
    uint16_t bps = 1, photometric = PHOTOMETRIC_MINISWHITE;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    if (bps != 1) {
        TIFFClose(t);
        return false;
    }
    page.width = static_cast<int>(w);
    page.height = static_cast<int>(h);
    page.bits.assign(static_cast<size_t>(page.stride() * page.height), 0);
    std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(t)));
    for (uint32_t row = 0; row < h; ++row) {
        if (TIFFReadScanline(t, line.data(), row, 0) < 0) {
            TIFFClose(t);
            return false;
        }
        for (int i = 0; i < page.stride(); ++i)
            page.bits[static_cast<size_t>(static_cast<int>(row) * page.stride() + i)] =
                photometric == PHOTOMETRIC_MINISWHITE ? line[static_cast<size_t>(i)]
                                                      : static_cast<uint8_t>(~line[static_cast<size_t>(i)]);
        if (page.width % 8)  // clear the pad bits of the last byte
            page.bits[static_cast<size_t>(static_cast<int>(row + 1) * page.stride() - 1)] &=
                static_cast<uint8_t>(0xFF << (8 - page.width % 8));
    }
    TIFFClose(t);
    return true;
}

inline str octets_of(std::initializer_list<int> list) {
    str s;
    for (int b : list) s.append(static_cast<char>(b));
    return s;
}

// An EOL, and a white line of 1728 pixels (make-up 1728, terminating 0).
inline const std::string eol = "000000000001";
inline const std::string white_1728 =
    "010011011"
    "00110101";

// Feeds coded data to a document, most significant bit of each byte first.
inline void feed_bytes(fax_document& doc, const str& data) {
    for (int i = 0; i < data.length(); ++i)
        for (int k = 7; k >= 0; --k) doc.add_bit((data.at(i) >> k) & 1);
}

// Feeds a text of '0' and '1'.
inline void feed_text(fax_document& doc, const std::string& bits) {
    for (char c : bits) doc.add_bit(c == '1');
}

// Writes the pages as a multi-page fax TIFF (one-dimensional Group 3) that
// spandsp's T.30 sender takes; standard or fine vertical resolution.
inline bool write_tiff_pages(const std::string& path, const std::vector<test_page>& pages, bool fine) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) return false;
    bool ok = true;
    for (size_t n = 0; n < pages.size() && ok; ++n) {
        const test_page& page = pages[n];
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, page.width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, page.height);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, 0);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, page.height);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, fine ? 196.0 : 98.0);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(n), static_cast<uint16_t>(pages.size()));
        for (int row = 0; row < page.height && ok; ++row)
            ok = TIFFWriteScanline(t, const_cast<uint8_t*>(&page.bits[static_cast<size_t>(row * page.stride())]),
                                   static_cast<uint32_t>(row), 0) >= 0;
        ok = ok && TIFFWriteDirectory(t);
    }
    TIFFClose(t);
    return ok;
}

// The pages of a multi-page TIFF, in order.
inline std::vector<test_page> read_tiff_pages(const std::string& path) {
    std::vector<test_page> pages;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return pages;
    int count = TIFFNumberOfDirectories(t);
    TIFFClose(t);
    for (int n = 0; n < count; ++n) {
        test_page page;
        if (!read_tiff_page(path, page, n)) break;
        pages.push_back(page);
    }
    return pages;
}

// The test's own UDPTL framer: each IFP packet with up to three earlier
// ones, newest first.
struct udptl_framer {
    std::vector<str> sent;
    str frame(const str& ifp) {
        uint32_t s = static_cast<uint32_t>(sent.size());
        str d;
        d.append(static_cast<char>((s >> 8) & 0xFF));
        d.append(static_cast<char>(s & 0xFF));
        d.append(static_cast<char>(ifp.length()));
        d += ifp;
        d.append('\0');
        int n = static_cast<int>(std::min<size_t>(3, sent.size()));
        d.append(static_cast<char>(n));
        for (int i = 0; i < n; ++i) {
            const str& old = sent[sent.size() - 1 - static_cast<size_t>(i)];
            d.append(static_cast<char>(old.length()));
            d += old;
        }
        sent.push_back(ifp);
        return d;
    }
};
