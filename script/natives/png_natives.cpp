/*
 * Lets scripts draw on image canvases and read them back as PNG data. Canvases live in a table by
 * id, and the methods find theirs through the id of `this` and draw nothing without one. Fonts are
 * kept by name and shared by all canvases: js_png_font loads a picture strip and cuts it into
 * glyphs, and js_png_write places those glyphs as text. A canvas stays in the table until
 * js_png_destruct erases its id. Sizes taken from scripts are checked against limits before memory
 * or drawing time is spent on them.
 */
#include "script/natives/png_natives.h"

#include <map>
#include <vector>

#include "core/log.h"
#include "media/image/alpha_map.h"
#include "media/image/png24_image.h"
#include "media/image/png_codec.h"
#include "script/js_values.h"
#include "script/natives/native_tables.h"

namespace {

// One picture strip with all glyphs side by side. The arrays are indexed by byte value: `offset`
// is the glyph's left edge in the strip and `width` its extent, while the height is that of the
// whole strip. Entries count only where `has_glyph` is set.
struct script_font {
    alpha_map strip;
    int32_t offset[256] = {};
    int32_t width[256] = {};
    bool has_glyph[256] = {};
};

std::map<int32_t, png24_image>& js_canvases() {
    static auto* canvases = new std::map<int32_t, png24_image>;
    return *canvases;
}

// By name in byte order, so that the first is the fallback font.
std::map<str, script_font>& js_fonts() {
    static auto* fonts = new std::map<str, script_font>;
    return *fonts;
}

png24_image* this_canvas(duk_context* ctx) { return js_this_entry(ctx, js_canvases()); }

int32_t int_at(duk_context* ctx, duk_idx_t index) { return duk_get_int(ctx, index); }

// The first four bytes of the buffer as 0xRRGGBBAA; 0 for a shorter one.
uint32_t colour_at(duk_context* ctx, duk_idx_t index) {
    str bytes = js_value_bytes(ctx, index);
    if (bytes.length() < 4) return 0;
    return pack_colour(bytes.at(0), bytes.at(1), bytes.at(2), bytes.at(3));
}

// The int array at the index: each element read as an integer.
std::vector<int32_t> int_array_at(duk_context* ctx, duk_idx_t index) {
    std::vector<int32_t> values;
    // Anything but an array gives an empty list, not an error.
    if (!duk_is_array(ctx, index)) return values;
    duk_size_t count = duk_get_length(ctx, index);
    for (duk_size_t i = 0; i < count; ++i) {
        duk_get_prop_index(ctx, index, static_cast<duk_uarridx_t>(i));
        values.push_back(duk_get_int(ctx, -1));
        duk_pop(ctx);
    }
    return values;
}

// Donut segments: the elements that are arrays of at least a value and a
// colour.
std::vector<donut_segment> segments_at(duk_context* ctx, duk_idx_t index) {
    std::vector<donut_segment> segments;
    if (!duk_is_array(ctx, index)) return segments;
    duk_size_t count = duk_get_length(ctx, index);
    for (duk_size_t i = 0; i < count; ++i) {
        duk_get_prop_index(ctx, index, static_cast<duk_uarridx_t>(i));
        // Elements of another shape are skipped without a log line, so the result can be shorter
        // than the script's array.
        if (duk_is_array(ctx, -1) && duk_get_length(ctx, -1) >= 2) {
            donut_segment segment;
            duk_get_prop_index(ctx, -1, 0);
            segment.value = duk_get_int(ctx, -1);
            // The value pushed just before moved the segment's array from -1 to -2. Both values
            // stay on the stack until duk_pop_2 removes them together.
            duk_get_prop_index(ctx, -2, 1);
            segment.colour = colour_at(ctx, -1);
            duk_pop_2(ctx);
            segments.push_back(segment);
        }
        duk_pop(ctx);
    }
    return segments;
}

}  // namespace

duk_ret_t js_png_create(duk_context* ctx) {
    int32_t id = js_new_entry(js_canvases(), js_canvas_limit);
    if (id < 0) log_message(log_category::script, 1, "Too many canvases");
    duk_push_int(ctx, id);
    return 1;
}

duk_ret_t js_png_destruct(duk_context* ctx) {
    js_canvases().erase(int_at(ctx, 0));
    return 0;
}

duk_ret_t js_png_size(duk_context* ctx) {
    png24_image* canvas = this_canvas(ctx);
    if (!canvas) return 0;
    int32_t width = int_at(ctx, 0), height = int_at(ctx, 1);
    // A refused size leaves both the canvas and the script object's properties as they were.
    if (width > js_canvas_side_limit || height > js_canvas_side_limit) {
        log_message(log_category::script, 1, "Canvas size %d x %d refused", format_arg_int(width),
                    format_arg_int(height));
        return 0;
    }
    canvas->resize(width, height);
    // The object's "width" and "height" are set only after the resize, so scripts can read the
    // accepted size from it.
    duk_push_this(ctx);
    js_set_prop_int(ctx, -1, "width", width);
    js_set_prop_int(ctx, -1, "height", height);
    return 0;
}

duk_ret_t js_png_color(duk_context* ctx) {
    // Taken before the result buffer is pushed, which would otherwise count as an argument. It is
    // the number the script passed only if the function is registered with variable arguments,
    // since Duktape fills a fixed argument count up with undefined.
    duk_idx_t count = duk_get_top(ctx);
    uint8_t* bytes = js_push_new_bytes(ctx, 4);
    if (count == 1) {
        // A single argument is an opaque grey: 128 gives 128, 128, 128, 255.
        bytes[0] = bytes[1] = bytes[2] = static_cast<uint8_t>(int_at(ctx, 0));
        bytes[3] = 255;
    } else {
        // Missing components are 0, and three arguments make an opaque colour. The cast keeps the
        // low eight bits and does not clamp, so 300 becomes 44.
        for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(i < count ? int_at(ctx, i) : 0);
        if (count == 3) bytes[3] = 255;
    }
    return 1;
}

duk_ret_t js_png_fill(duk_context* ctx) {
    png24_image* canvas = this_canvas(ctx);
    if (!canvas) return 0;
    canvas->fill_rect(int_at(ctx, 0), int_at(ctx, 1), int_at(ctx, 2), int_at(ctx, 3), colour_at(ctx, 4));
    return 0;
}

duk_ret_t js_png_insert(duk_context* ctx) {
    duk_idx_t count = duk_get_top(ctx);
    png24_image* canvas = this_canvas(ctx);
    if (count < 1 || !canvas) return 0;
    png24_image image = png_decode(js_value_text_or_bytes(ctx, 0));
    // Omitted arguments place the image at 0, 0 with factors of 1, that is, unscaled.
    int32_t x = count > 1 ? int_at(ctx, 1) : 0, y = count > 2 ? int_at(ctx, 2) : 0;
    int32_t fx = count > 3 ? int_at(ctx, 3) : 1, fy = count > 4 ? int_at(ctx, 4) : 1;
    if (fx > js_insert_factor_limit || fy > js_insert_factor_limit) {
        log_message(log_category::script, 1, "Insert factors %d x %d refused", format_arg_int(fx), format_arg_int(fy));
        return 0;
    }
    canvas->insert_image(image, x, y, fx, fy);
    return 0;
}

duk_ret_t js_png_serialize(duk_context* ctx) {
    png24_image* canvas = this_canvas(ctx);
    // Without a canvas the script still gets a buffer, an empty one.
    js_push_str_bytes(ctx, canvas ? png_encode(*canvas) : str());
    return 1;
}

// The donut and the graph read arrays, whose getters may run script code
// that destroys the canvas: it is looked up again once they are read.
duk_ret_t js_png_donut(duk_context* ctx) {
    if (!this_canvas(ctx)) return 0;
    int32_t inner = int_at(ctx, 0), outer = int_at(ctx, 1);
    std::vector<donut_segment> segments = segments_at(ctx, 2);
    int32_t space = int_at(ctx, 3);
    // Computed in 64 bits so that doubling a huge radius cannot overflow. The bound of 1023 admits
    // an outer radius up to 511 (side 1022); 512 gives 1024 and is refused.
    int64_t side = 2 * int64_t(outer);
    if (inner < 0 || inner >= outer || side < 1 || side > 1023 || space < 0 || segments.empty()) {
        log_message(log_category::script, 1,
                    "Cannot render donut with radius %d/%d, width=%d, height=%d, %d segments and space=%d",
                    format_arg_int(inner), format_arg_int(outer), format_arg_int64(side), format_arg_int64(side),
                    format_arg_int(int32_t(segments.size())), format_arg_int(space));
        return 0;
    }
    // The pointer is fetched only now, as one taken before segments_at could point to an erased
    // canvas.
    png24_image* canvas = this_canvas(ctx);
    if (canvas) canvas->draw_donut(inner, outer, segments, space);
    return 0;
}

duk_ret_t js_png_graph(duk_context* ctx) {
    if (!this_canvas(ctx)) return 0;
    int32_t x = int_at(ctx, 0), y = int_at(ctx, 1), width = int_at(ctx, 2), height = int_at(ctx, 3);
    std::vector<int32_t> values = int_array_at(ctx, 4);
    uint32_t line = colour_at(ctx, 5);
    uint32_t fill = colour_at(ctx, 6);
    // An omitted second fill repeats the first one; a line width that is not a number counts as 0.
    uint32_t second_fill = duk_is_undefined(ctx, 7) ? fill : colour_at(ctx, 7);
    int32_t line_width = duk_is_number(ctx, 8) ? int_at(ctx, 8) : 0;
    // The graph's sample masks grow with its area and line width.
    if (int64_t(width) + line_width > js_canvas_side_limit || int64_t(height) + line_width > js_canvas_side_limit) {
        log_message(log_category::script, 1, "Graph size %d x %d refused", format_arg_int(width),
                    format_arg_int(height));
        return 0;
    }
    png24_image* canvas = this_canvas(ctx);
    if (canvas) canvas->draw_graph(x, y, width, height, values, line, line_width, fill, second_fill);
    return 0;
}

duk_ret_t js_png_font(duk_context* ctx) {
    str name = js_value_str(ctx, 0);
    auto it = js_fonts().find(name);
    // The limit applies to new names only, so a font already loaded can be replaced even when the
    // table is full.
    if (it == js_fonts().end()) {
        if (js_fonts().size() >= static_cast<size_t>(js_font_limit)) {
            log_message(log_category::script, 1, "Font %s refused", format_arg_str(name));
            return 0;
        }
        it = js_fonts().emplace(name, script_font()).first;
    }
    script_font& font = it->second;
    font.strip = png_decode_font(js_value_text_or_bytes(ctx, 1));
    // The product is formed in 64 bits, as width times height may exceed an int32_t. A strip that
    // is too large is cleared, but the font keeps its name in the table.
    if (int64_t(font.strip.width()) * font.strip.height() > js_font_pixel_limit) {
        log_message(log_category::script, 1, "Font strip %d x %d refused", format_arg_int(font.strip.width()),
                    format_arg_int(font.strip.height()));
        font.strip.clear();
    }
    if (!duk_is_object(ctx, 2)) return 0;

    // All offsets are gathered before any width is worked out, because a glyph ends where the next
    // one begins and the script may list them in any order.
    std::map<uint8_t, int32_t> given;
    duk_enum(ctx, 2, DUK_ENUM_OWN_PROPERTIES_ONLY);
    // duk_next pushes key and value, hence the key at -2 and the duk_pop_2 in each round.
    while (duk_next(ctx, -1, 1)) {
        str key = js_value_str(ctx, -2);
        // Only the first byte of a key counts, so of two keys that share it the later one wins.
        if (!key.empty()) given[uint8_t(key.at(0))] = duk_get_int(ctx, -1);
        duk_pop_2(ctx);
    }
    duk_pop(ctx);
    for (const auto& [byte, offset] : given) {
        // The width reaches to the nearest larger offset, or to the strip's end for the last
        // glyph. With a strip 25 wide and offsets A 0, B 10 and C 18, the widths are 10, 8 and 7.
        // Glyphs with equal offsets get the same width.
        int32_t next = font.strip.width();
        for (const auto& other : given)
            if (other.second > offset && other.second < next) next = other.second;
        font.offset[byte] = offset;
        font.width[byte] = next - offset;
        font.has_glyph[byte] = true;
    }
    return 0;
}

duk_ret_t js_png_write(duk_context* ctx) {
    png24_image* canvas = this_canvas(ctx);
    // With at least one font loaded, begin() below is a valid fallback for an unknown font name.
    if (!canvas || js_fonts().empty()) return 0;
    str text = js_value_str(ctx, 0);
    int32_t x = int_at(ctx, 1), y = int_at(ctx, 2);
    uint32_t colour = colour_at(ctx, 3);
    str horizontal = js_value_str(ctx, 4), vertical = js_value_str(ctx, 5);
    auto it = js_fonts().find(js_value_str(ctx, 6));
    const script_font& font = it == js_fonts().end() ? js_fonts().begin()->second : it->second;
    int32_t h = font.strip.height();
    // The total width has to be known before the first glyph is placed, so the text is walked
    // twice. Both passes skip bytes without a glyph, which keeps the alignment true to what is
    // drawn.
    int64_t w = 0;
    for (int i = 0; i < text.length(); ++i)
        if (font.has_glyph[text.at(i)]) w += font.width[text.at(i)];
    // Halves are rounded down: a text 25 wide, centred at x = 100, starts at 100 - 12 = 88, and
    // with "right" it starts at 75. Any other word leaves x as the left edge, and y is treated the
    // same way.
    int64_t px = horizontal == "center" ? x - w / 2 : horizontal == "right" ? x - w : x;
    int64_t py = vertical == "middle" ? y - h / 2 : vertical == "bottom" ? y - h : y;
    for (int i = 0; i < text.length(); ++i) {
        // Works on bytes, not characters, so each byte of a multi-byte UTF-8 character is looked
        // up by itself.
        int c = text.at(i);
        if (!font.has_glyph[c]) continue;
        if (px > INT32_MIN && px < INT32_MAX && py > INT32_MIN && py < INT32_MAX)
            canvas->draw_alpha_map(font.strip, int32_t(px), int32_t(py), false, false, colour, font.offset[c], 0,
                                   font.width[c], h);
        // Advances even when the glyph was out of range and not drawn, so later glyphs keep their
        // places. The 64-bit position cannot wrap round to a visible one.
        px += font.width[c];
    }
    return 0;
}

int32_t js_canvas_count() { return static_cast<int32_t>(js_canvases().size()); }
int32_t js_font_count() { return static_cast<int32_t>(js_fonts().size()); }
