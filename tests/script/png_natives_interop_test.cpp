// The canvas natives with python3-pil on the other side: PIL makes the
// images and font strips that scripts insert and load, and reads back what
// pngSerialize writes (fills, a 2 x 3 insert block, centred text, a full
// donut); the refusals of the bounded tables; the statistics counters.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "../run_command.h"
#include "script/js_host.h"
#include "script_fixture.h"
#include "script_values.h"

namespace {

// Writes PNG files for the script: "insert.png" (2 x 1 RGBA: red, then
// half-transparent blue) and "strip.png" (a 30 x 5 palette strip, black on
// 256 entries so that PIL keeps 8 bits).
const char* const make_images = R"(
from PIL import Image
img = Image.new('RGBA', (2, 1))
img.putpixel((0, 0), (255, 0, 0, 255))
img.putpixel((1, 0), (0, 0, 255, 255))
img.save('insert.png')
strip = Image.new('P', (30, 5), 0)
strip.putpalette([0, 0, 0] + [255, 255, 255] * 255)
strip.save('strip.png')
)";

// For each argument "file:x,y/x,y...", a line "W H" and the RGBA of each
// pixel; for a file without pixels the chunk types in order.
const char* const read_images = R"(
import struct, sys
from PIL import Image
for arg in sys.argv[1:]:
    name, _, points = arg.partition(':')
    if not points:
        data = open(name, 'rb').read()
        at, types = 8, []
        while at + 8 <= len(data):
            length, kind = struct.unpack('>I4s', data[at:at + 8])
            types.append(kind.decode() + ('%dx%d' % struct.unpack('>II', data[at + 8:at + 16]) if kind == b'IHDR' else ''))
            at += 12 + length
        print(' '.join(types))
        continue
    img = Image.open(name).convert('RGBA')
    out = ['%d %d' % img.size]
    for p in points.split('/'):
        x, y = map(int, p.split(','))
        out.append('%d %d %d %d' % img.getpixel((x, y)))
    print('|'.join(out))
)";

// Fixture that lets Python and the scripts exchange images through files: SetUp has PIL create the
// two source images and hands their bytes to the scripts as the globals insertPng and stripPng,
// save() writes a canvas out, and read_back() returns what PIL sees in it.
class png_natives : public script_host {
protected:
    void SetUp() override {
        // "yes" is printed only if the import succeeds. Without PIL the tests fail here; they are
        // not skipped.
        ASSERT_EQ(run_command(std::string(debian_python3) + " -c 'import PIL' 2>/dev/null && echo yes"), "yes\n")
            << "python3-pil is not installed";
        script_host::SetUp();
        js_init();
        // Drops the start-up lines, since the tests compare the log as a whole.
        lines();
        write_file("make_images.py", make_images);
        write_file("read_images.py", read_images);
        ASSERT_EQ(run_command(std::string(debian_python3) + " make_images.py && echo ok"), "ok\n");
        put_global("insertPng", read_file("insert.png"), false);
        put_global("stripPng", read_file("strip.png"), false);
    }

    static void write_file(const char* name, const std::string& bytes) {
        // The length is passed explicitly because PNG data contains zero bytes, at which a C
        // string would end.
        std::ofstream(name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    static std::string read_file(const char* name) {
        std::ostringstream text;
        text << std::ifstream(name, std::ios::binary).rdbuf();
        return text.str();
    }
    // Serializes the canvas object of that global name into the file.
    static void save(const char* canvas, const char* file) {
        // result_of marks the type of a result in front: "b:" for bytes, "s:" for a string, "="
        // for others such as numbers and errors. The two characters are cut off before the bytes
        // are written.
        std::string png = result_of(std::string(canvas) + ".serialize()");
        // This ends save() only, not the calling test, so a later read_back may then find no file.
        ASSERT_EQ(png.rfind("b:", 0), 0u) << png;
        write_file(file, png.substr(2));
    }
    static std::string read_back(const std::string& arguments) {
        return run_command(std::string(debian_python3) + " read_images.py " + arguments);
    }
};

// Script helper that wraps a canvas id in an object and borrows the natives as its methods. They
// find their canvas through this.id and keep width and height on the same object. Called without a
// size, it leaves the canvas unsized, as the donut and the empty image need.
constexpr const char* new_canvas = R"(
    function canvas(width, height) {
        var c = { id: system.pngCreate() };
        ['Size', 'Fill', 'Insert', 'Serialize', 'Donut', 'Graph', 'Write'].forEach(function (n) {
            c[n.toLowerCase()] = system['png' + n];
        });
        if (width !== undefined) c.size(width, height);
        return c;
    }
)";

}  // namespace

TEST_F(png_natives, drawings_read_back_with_pil) {
    result_of(new_canvas);
    // One argument is a grey and three are an opaque colour. With two, the missing parts are 0,
    // including alpha, so the colour is transparent. Values wrap at 256, so 300 becomes 44, and a
    // fifth argument is ignored.
    EXPECT_EQ(result_of("[system.pngColor(128), system.pngColor(1, 2, 3), system.pngColor(1, 2),"
                        " system.pngColor(300, 0, 0), system.pngColor(), system.pngColor(1, 2, 3, 4, 5)]"
                        ".map(function (c) { return Array.prototype.join.call(c, ' '); }).join('/')"),
              "s:128 128 128 255/1 2 3 255/1 2 0 0/44 0 0 255/0 0 0 0/1 2 3 4");

    // Fills: an opaque rectangle, a three-byte colour that paints nothing,
    // a rectangle clipped at the edge.
    result_of(
        "var fill = canvas(10, 8); fill.fill(2, 1, 3, 2, system.pngColor(10, 20, 30));"
        " fill.fill(0, 0, 10, 8, new Uint8Array([9, 9, 9])); fill.fill(8, 6, 50, 50, system.pngColor(7));");
    save("fill", "fill.png");
    // Each pixel of the 2 x 1 image as a 2 x 3 block at (1, 1).
    result_of("var insert = canvas(8, 6); insert.insert(insertPng, 1, 1, 2, 3);");
    save("insert", "insert_out.png");
    // Glyph 'a' is 21 pixels wide: centred on x = 50 it covers 40 to 60.
    EXPECT_EQ(result_of("var text = canvas(100, 10); text.write('a', 50, 2, system.pngColor(255), 'center', 'top',"
                        " 'f'); system.pngFont('f', stripPng, { a: 0, b: 21 });"
                        " text.write('a', 50, 2, system.pngColor(0, 200, 0), 'center', 'top', 'missing');"
                        " text.width + 'x' + text.height"),
              "s:100x10");
    save("text", "text.png");
    // The donut gives its unsized canvas a side of twice the outer radius, 1022 for 511. With an
    // inner radius of 0 the centre is painted too, and only the corners stay transparent.
    result_of("var donut = canvas(); donut.donut(0, 511, [[1024, system.pngColor(200, 0, 0)]], 0);");
    save("donut", "donut.png");
    result_of("var empty = canvas();");
    // An unsized canvas still serializes, to a header of 0 x 0 and an end chunk without image
    // data. There is no pixel to ask for, so the reader lists the chunks.
    save("empty", "empty.png");

    std::string seen = read_back(
        "fill.png:2,1/4,2/5,2/2,3/1,1/9,7 insert_out.png:1,1/2,3/3,1/4,3/5,1/1,4/0,0 "
        "text.png:39,2/40,2/60,6/61,2/50,7 donut.png:511,511/100,511/0,0/1021,1021 "
        "empty.png");
    EXPECT_EQ(seen,
              "10 8|10 20 30 255|10 20 30 255|0 0 0 0|0 0 0 0|0 0 0 0|7 7 7 255\n"
              "8 6|255 0 0 255|255 0 0 255|0 0 255 255|0 0 255 255|0 0 0 0|0 0 0 0|0 0 0 0\n"
              "100 10|0 0 0 0|0 200 0 255|0 200 0 255|0 0 0 0|0 0 0 0\n"
              "1022 1022|200 0 0 255|200 0 0 255|0 0 0 0|0 0 0 0\n"
              "IHDR0x0 IEND\n");
    EXPECT_EQ(lines(), "");
}

TEST_F(png_natives, refusals_are_logged_and_change_nothing) {
    result_of(new_canvas);
    result_of("var c = canvas(20, 10); c.fill(0, 0, 20, 10, system.pngColor(1, 2, 3));");
    // Each call breaks one bound: a ring without thickness, no segments, an outer radius of 512
    // where 511 is still drawn, too large a canvas, an insert factor of 65, too wide a graph. The
    // width in the donut messages is twice the outer radius.
    const std::pair<const char*, const char*> refused[] = {
        {"c.donut(10, 10, [[5, system.pngColor(1)]], 0)",
         "Cannot render donut with radius 10/10, width=20, height=20, 1 segments and space=0\n"},
        {"c.donut(1, 5, [], 0)", "Cannot render donut with radius 1/5, width=10, height=10, 0 segments and space=0\n"},
        {"c.donut(0, 512, [[5, system.pngColor(1)]], 0)",
         "Cannot render donut with radius 0/512, width=1024, height=1024, 1 segments and space=0\n"},
        {"c.size(4096, 4096)", "Canvas size 4096 x 4096 refused\n"},
        {"c.insert(insertPng, 0, 0, 65, 1)", "Insert factors 65 x 1 refused\n"},
        {"c.graph(0, 0, 2040, 10, [1, 2], system.pngColor(1), system.pngColor(2), undefined, 9)",
         "Graph size 2040 x 10 refused\n"},
    };
    for (const auto& [call, logged] : refused) {
        result_of(call);
        EXPECT_EQ(lines(), logged) << call;
    }
    // A donut that is drawn would resize the canvas, so the old size shows that the refusals came
    // before any change; the two opposite corners show the same for the pixels.
    EXPECT_EQ(result_of("[c.width, c.height].join()"), "s:20,10");
    save("c", "unchanged.png");
    EXPECT_EQ(read_back("unchanged.png:0,0/19,9"), "20 10|1 2 3 255|1 2 3 255\n");

    // Wrong types throw, unlike the sizes above, which are only logged. Just the start is
    // compared, because the message follows the name.
    EXPECT_EQ(result_of("c.graph(0, 0, 10, 5, [1], undefined, system.pngColor(1))").rfind("=TypeError", 0), 0u);
    EXPECT_EQ(result_of("c.fill(0, 0, 1, 1, 'red')").rfind("=TypeError", 0), 0u);
    // An id that belongs to no canvas gives empty bytes and no exception.
    EXPECT_EQ(result_of("system.pngSerialize.call({ id: -1 }).length"), "=0");
    // A getter of the segments or values destroys the canvas being drawn on.
    EXPECT_EQ(result_of("var gone = canvas(4, 4), trap = [];"
                        " Object.defineProperty(trap, 0, { get: function () { system.pngDestruct(gone.id);"
                        " return [5, system.pngColor(1)]; } }); trap.push(3);"
                        " gone.donut(0, 5, trap, 0); gone.serialize().length"),
              "=0");
    // The getter looks up "gone" when it runs, so the same trap now destroys the new canvas while
    // its values are read.
    EXPECT_EQ(result_of("gone = canvas(4, 4); gone.graph(0, 0, 4, 4, trap, system.pngColor(1), system.pngColor(2));"
                        " gone.serialize().length"),
              "=0");
}

TEST_F(png_natives, canvases_are_counted_and_bounded) {
    // Canvases that exist already take up places in the same table, so every count is relative to
    // this number: with 2 in use, the script below gets 62.
    int before = statistics_count("png24_images");
    EXPECT_EQ(result_of("var ids = [system.pngCreate(), system.pngCreate()]; ids.length"), "=2");
    EXPECT_EQ(statistics_count("png24_images"), before + 2);
    // pngCreate answers a full table with a negative id, which ends the loop before it is added to
    // ids. The limit is 64, and the one refused call logs one line.
    EXPECT_EQ(result_of("var id; while ((id = system.pngCreate()) >= 0) ids.push(id); ids.length"),
              "=" + std::to_string(64 - before));
    EXPECT_EQ(lines(), "Too many canvases\n");
    EXPECT_EQ(statistics_count("png24_images"), 64);
    // The last id belongs to no canvas; destroying it is ignored and does not lower the count.
    result_of("ids.forEach(function (id) { system.pngDestruct(id); }); system.pngDestruct(12345678);");
    EXPECT_EQ(statistics_count("png24_images"), before);
    int fonts = statistics_count("pngFonts");
    // Fonts are kept by name, so loading the same name twice takes one place and not two.
    result_of("system.pngFont('counted', stripPng, {}); system.pngFont('counted', stripPng, {})");
    EXPECT_EQ(statistics_count("pngFonts"), fonts + 1);
}
