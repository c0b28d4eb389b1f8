// The canvas natives of "system": canvases in a table addressed by id,
// colours as four-byte buffers (red, green, blue, alpha), bitmap fonts by
// name, and PNG file data in and out (media/image).
//
//   pngCreate() -> id; pngDestruct(id); pngColor(grey | r, g, b | r, g, b, a);
//   pngFont(name, PNG data, offsets); and as methods of an object whose
//   "id" names a canvas: pngSize(width, height), pngFill(x, y, w, h,
//   colour), pngInsert(PNG data, x, y, x factor, y factor), pngSerialize(),
//   pngDonut(inner, outer, segments, space), pngGraph(x, y, w, h, values,
//   line colour, fill colour, second fill colour, line width),
//   pngWrite(text, x, y, colour, horizontal, vertical, font name).
//
// The tables hold native memory that the heap ceiling does not see, so
// they are bounded, each refusal logged in SCRIPT level 1: at most
// `js_canvas_limit` canvases (pngCreate then returns -1), sides up to
// `js_canvas_side_limit` pixels (for pngSize and the graph's area), insert
// factors up to `js_insert_factor_limit`, at most `js_font_limit` font
// names with glyph strips of up to `js_font_pixel_limit` pixels; donuts keep their own 1023-pixel bound.  Canvases live
// until pngDestruct, fonts for the whole run.  Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "duktape.h"

constexpr int32_t js_canvas_limit = 64;
constexpr int32_t js_canvas_side_limit = 2048;
constexpr int32_t js_insert_factor_limit = 64;
constexpr int32_t js_font_limit = 64;
constexpr int64_t js_font_pixel_limit = int64_t(js_canvas_side_limit) * js_canvas_side_limit;

duk_ret_t js_png_create(duk_context* ctx);
duk_ret_t js_png_destruct(duk_context* ctx);
duk_ret_t js_png_size(duk_context* ctx);
duk_ret_t js_png_color(duk_context* ctx);
duk_ret_t js_png_fill(duk_context* ctx);
duk_ret_t js_png_insert(duk_context* ctx);
duk_ret_t js_png_serialize(duk_context* ctx);
duk_ret_t js_png_donut(duk_context* ctx);
duk_ret_t js_png_graph(duk_context* ctx);
duk_ret_t js_png_font(duk_context* ctx);
duk_ret_t js_png_write(duk_context* ctx);

// Live canvases and loaded fonts (the statistics' "png24_images" and
// "pngFonts").
int32_t js_canvas_count();
int32_t js_font_count();
