// The codec registry and payload maps (codec_registry.h).
#include "media/codec_registry.h"

#include <map>

#include "channel/server_settings.h"
#include "core/log.h"
#include "core/split_join.h"

namespace {

struct fixed_codec {
    int32_t id;
    const char* rtpmap;
    int32_t payload_type;
    const char* token;
};

constexpr fixed_codec fixed_codecs[] = {
#define CALVORN_CODEC_ROW(id, rtpmap, payload_type, token) {id, rtpmap, payload_type, token},
    CALVORN_FIXED_CODECS(CALVORN_CODEC_ROW)
#undef CALVORN_CODEC_ROW
};
static_assert(sizeof fixed_codecs / sizeof fixed_codecs[0] == fixed_codec_end - 1);

struct codec_table {
    std::map<str, int32_t> by_name;  // normalised rtpmap name -> id
    std::vector<str> names;          // id -> rtpmap name as first registered; entry 0 unused
    payload_map fixed;               // fixed payload types, and the enabled list
    bool full_logged = false;
};

codec_table& table() {
    static codec_table* t = new codec_table{{}, {str()}, {}, false};
    return *t;
}

// Lower case, a channel count dropped, the G.729A alias folded.
str normalised(const str& name) {
    str lower = name.to_lower();
    if (!lower.field(2, '/').empty()) lower = lower.field(0, '/') + "/" + lower.field(1, '/');
    if (lower == "g729a/8000") return str("g729/8000");
    return lower;
}

// An optional run of blanks and tabs, an optional '-', then digits to the
// end.
bool is_payload_number(const str& token) {
    int i = 0, n = token.length();
    while (i < n && (token.at(i) == ' ' || token.at(i) == '\t')) ++i;
    if (i < n && token.at(i) == '-') ++i;
    if (i == n) return false;
    for (; i < n; ++i)
        if (token.at(i) < '0' || token.at(i) > '9') return false;
    return true;
}

using mapping_pairs = std::vector<std::pair<int32_t, int32_t>>;

int32_t mapped_value(const mapping_pairs& pairs, int32_t key) {
    for (const auto& [k, v] : pairs)
        if (k == key) return v;
    return -1;
}

void set_mapped_value(mapping_pairs& pairs, int32_t key, int32_t value) {
    for (auto& [k, v] : pairs)
        if (k == key) {
            v = value;
            return;
        }
    pairs.emplace_back(key, value);
}

}  // namespace

int32_t payload_map::codec_of(int32_t payload_type) const { return mapped_value(pt_to_codec, payload_type); }

int32_t payload_map::payload_type_of(int32_t codec) const { return mapped_value(codec_to_pt, codec); }

void payload_map::clear() {
    pt_to_codec.clear();
    codec_to_pt.clear();
    codecs.clear();
}

void add_payload_mapping(payload_map& map, int32_t payload_type, int32_t codec) {
    set_mapped_value(map.pt_to_codec, payload_type, codec);
    set_mapped_value(map.codec_to_pt, codec, payload_type);
}

void register_codecs() {
    for (const fixed_codec& c : fixed_codecs) {
        int32_t id = rtpmap_codec(str(c.rtpmap));
        if (id != c.id) {
            // Only a registry that learned names before start-up could get
            // here; the fixed ids are what every other part relies on.
            log_message(log_category::media, 0, "Codec %s registered as %d instead of %d", format_arg_str(c.rtpmap),
                        format_arg_int(id), format_arg_int(c.id));
            continue;
        }
        if (c.payload_type >= 0) add_payload_mapping(table().fixed, c.payload_type, c.id);
    }
}

int32_t rtpmap_codec(const str& name) {
    codec_table& t = table();
    str key = normalised(name);
    auto it = t.by_name.find(key);
    if (it != t.by_name.end()) return it->second;
    int32_t id = static_cast<int32_t>(t.names.size());
    if (id >= fixed_codec_end + max_learned_codecs || name.length() > max_rtpmap_name_length) {
        if (!t.full_logged) {
            t.full_logged = true;
            log_message(log_category::media, 1,
                        "Codec table: rtpmap name %s not learned (at most %d names of %d bytes)",
                        format_arg_str(name.left(max_rtpmap_name_length)), format_arg_int(max_learned_codecs),
                        format_arg_int(max_rtpmap_name_length));
        }
        return -1;
    }
    t.by_name.emplace(key, id);
    t.names.push_back(name);
    return id;
}

int32_t codec_by_name(const str& token) {
    if (is_payload_number(token)) return codec_for_payload_type(token.to_int());
    str lower = token.to_lower();
    if (lower == "g729a") lower = "g729";
    for (const auto& [key, id] : table().by_name)
        if (key.field(0, '/') == lower) return id;
    for (const fixed_codec& c : fixed_codecs)
        if (c.token && lower == c.token) return c.id;
    return 0;
}

str codec_rtpmap_name(int32_t codec) {
    const codec_table& t = table();
    if (codec <= 0 || codec >= static_cast<int32_t>(t.names.size())) return str();
    return t.names[static_cast<size_t>(codec)];
}

int32_t static_payload_type(int32_t codec) { return table().fixed.payload_type_of(codec); }

int32_t codec_for_payload_type(int32_t payload_type) { return table().fixed.codec_of(payload_type); }

void build_codec_list() {
    std::vector<int32_t>& list = table().fixed.codecs;
    list.clear();
    str preference = srv_read_registry(setting_codec_preference).trim_set(str(" \t\r\n"));
    bool other = false, opus = false;
    if (!preference.empty()) {
        for (const str& field : split(preference, ' ')) {
            int32_t id = codec_by_name(field);
            if (id <= 0) continue;
            list.push_back(id);
            (id == codec_opus ? opus : other) = true;
        }
    }
    if (other) list.push_back(codec_te8000);
    if (opus) list.push_back(codec_te48000);
}

const std::vector<int32_t>& enabled_codecs() { return table().fixed.codecs; }

bool is_telephone_event(int32_t codec) { return codec >= codec_te8000 && codec <= codec_te48000; }

bool is_voice_codec(int32_t codec) {
    return codec == codec_internal || (codec >= codec_pcmu && codec <= codec_opus) ||
           (codec >= codec_l16 && codec <= codec_l16b);
}
