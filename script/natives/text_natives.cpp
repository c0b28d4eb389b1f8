#include "script/natives/text_natives.h"

#include <vector>

#include "core/csv_text.h"
#include "core/encoding.h"
#include "core/format.h"
#include "core/split_join.h"
#include "core/utf8.h"
#include "script/js_values.h"

duk_ret_t js_format(duk_context* ctx) {
    duk_idx_t count = duk_get_top(ctx);
    if (count < 1) {
        js_push_str(ctx, str());
        return 1;
    }
    if (count > js_format_value_limit + 1) count = js_format_value_limit + 1;
    std::vector<format_arg> args;
    for (duk_idx_t i = 1; i < count; ++i) {
        if (duk_is_boolean(ctx, i))
            args.push_back(format_arg_bool(duk_get_boolean(ctx, i) != 0));
        else if (duk_is_number(ctx, i))
            args.push_back(format_arg_int(duk_get_int(ctx, i)));
        else
            args.push_back(format_arg_str(js_value_str(ctx, i)));
    }
    str text;
    text.format_list(js_value_str(ctx, 0), args);
    js_push_str(ctx, text);
    return 1;
}

duk_ret_t js_decode_data_url(duk_context* ctx) {
    str url = js_value_str(ctx, 0);
    int comma = url.find(str(","));
    if (comma < 0) return 0;
    std::vector<str> scheme = split(url.left(comma), ':');
    if (scheme.size() < 2 || scheme[0] != "data") return 0;
    std::vector<str> parameters = split(scheme[1], ';');
    if (parameters.size() < 2 || parameters[1] != "base64") return 0;
    str content = base64_decode(url.mid(comma + 1));
    if (content.empty() || parameters[0].empty()) return 0;
    duk_push_object(ctx);
    js_push_str_bytes(ctx, content);
    duk_put_prop_string(ctx, -2, "content");
    js_set_prop_str(ctx, -1, "type", parameters[0]);
    return 1;
}

duk_ret_t js_encode_data_url(duk_context* ctx) {
    js_push_str(ctx, str("data:%s;base64,%s", format_arg_str(js_value_str(ctx, 1)),
                         format_arg_str(base64_encode(js_value_str(ctx, 0), -1))));
    return 1;
}

duk_ret_t js_encode_csv(duk_context* ctx) {
    str separator = js_value_str(ctx, 1);
    js_push_str(ctx, csv_quote_field(js_value_str(ctx, 0), separator.length() == 1 ? static_cast<char>(separator.at(0)) : ','));
    return 1;
}

duk_ret_t js_mysql_encode(duk_context* ctx) {
    str units = utf8_to_utf16le(js_value_str(ctx, 0));
    str out;
    for (int i = 0; i + 1 < units.length(); i += 2) {
        auto unit = static_cast<uint16_t>(units.at(i) | units.at(i + 1) << 8);
        switch (unit) {
            case 0: out += "\\0"; break;
            case '\'': out += "\\'"; break;
            case '"': out += "\\\""; break;
            case '\b': out += "\\b"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case 26: out += "\\Z"; break;
            case '\\': out += "\\\\"; break;
            case '%': out += "\\%"; break;
            case '_': out += "\\_"; break;
            default:
                // A surrogate is half of a character beyond 16 bits.
                if (unit < 0xD800 || unit > 0xDFFF) out += utf8_encode_unit(unit);
        }
    }
    js_push_str(ctx, out);
    return 1;
}
