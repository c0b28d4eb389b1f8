// What a form needs to know of one column or system setting: the kind of
// value it holds and, by kind, its bounds, its values or what it names.
// calvorn_descriptors prints these rows as the browser client's
// descriptors; the labels and help lines of the fields are the client's
// dictionary entries (client/src/fields/), not part of the row.
//
// The rows are written with the builders of the namespace `field`:
//
//   field::number("mb_size").range(1, 1000)
//   field::choice("vmail_option", "read|keep")
//   field::account("st1_ext", "extensions").many()
//
// A value the server treats an empty cell as is the row's default
// (`by_default`), given only where the code reading the column falls back
// to one fixed value; a column whose empty cell falls back to another
// column or setting has none.  The defaults of the system settings and of
// the trunks' columns come from the server's own tables
// (core/setting_list.h, rest/domain_trunks.h); a row gives one only where
// those tables have none.
#pragma once

#include <cstdint>
#include <limits>

// The kinds, with the word the descriptors print.
#define CALVORN_FIELD_KINDS(X)                                                                           \
    X(text, "text")                 /* free text */                                                      \
    X(secret, "secret")             /* write-only: kept enciphered, or a key the form never shows */     \
    X(toggle, "switch")             /* "true" or "false" */                                              \
    X(number, "number")             /* a whole number, with `min` and `max` where bounded */             \
    X(choice, "choice")             /* one of `values` */                                                \
    X(duration, "duration")         /* a whole number of `unit` ("ms", "s", "min", "h", "d"), or, with */ \
                                    /* the unit "period", seconds or a count with a unit letter of    */ \
                                    /* s, m, h, d or w ("4w")                                          */ \
    X(time_of_day, "time")          /* times of a day: blank-separated ranges "8:00-12:30"           */ \
    X(account, "account")           /* an account name of the domain, of `account_kinds` when given */  \
    X(phone_number, "phone_number") /* a telephone number or an extension to dial */                     \
    X(trunk, "trunk")               /* a trunk of the domain, by its row id */                           \
    X(dial_plan, "dial_plan")       /* a dial plan, by its row id */                                     \
    X(time_zone, "time_zone")       /* a time zone name such as "Europe/Berlin" */                       \
    X(language, "language")         /* a language code of the `languages` list ("web", "audio") */       \
    X(email, "email")               /* an e-mail address */                                              \
    X(addresses, "addresses")       /* network addresses or ranges, blank-separated */                   \
    X(host_port, "host_port")       /* a host with an optional port ("sip:" and ";" parameters allowed) */ \
    X(port, "port")                 /* a port 1 to 65535; with `multiple` listening entries, each a     */ \
                                    /* port or an IP address with its port                              */ \
    X(ip_address, "ip_address")     /* an IPv4 or IPv6 address                                          */ \
    X(url, "url")                   /* a web address with its scheme and host                           */ \
    X(mac, "mac")                   /* a MAC address: 12 hexadecimal digits, maybe with colons          */ \
    X(date, "date")                 /* a date "YYYY-MM-DD"                                              */ \
    X(money, "money")               /* an amount of money: digits, maybe "-" in front and "." decimals  */ \
    X(dscp, "dscp")                 /* a DSCP value: a number 0 to 255 or a class name "ef", "cs5", ... */ \
    X(decimal, "decimal")           /* a number with maybe "." and decimals, within `min` and `max`     */ \
    X(host_name, "host_name")       /* a host name or IP address, "{code}" placeholders allowed         */ \
    X(schedule, "schedule")         /* the times of a schedule: "8:00 5pm/friday 0:00/month"            */ \
    X(levels, "levels")             /* blank-separated levels by name: "ctrl=2 log=1"                   */ \
    X(clock, "clock")               /* a time of the day "7:15" or "07:15"                              */ \
    X(event_agents, "event_agents") /* "event:agent" pairs separated by ";" ("message-summary:Yealink") */ \
    X(ring_tone, "ring_tone")       /* the name of a ring tone of the ring-tone descriptions            */ \
    X(music_on_hold, "music_on_hold") /* a music-on-hold source, by its row id                            */ \
    X(audio_file, "audio_file")     /* an audio-file entry by its row id, or a sound file's path        */ \
    X(cell_rule, "cell_rule")       /* when cell phones ring: "specify", a service flag's id, "-" and   */ \
                                    /* the id, any other text always                                    */ \
    X(by_action, "by_action")       /* an action's argument, its form by the value of the row's column   */ \
                                    /* `action` (a caller key's: a text, a web-address template or a    */ \
                                    /* number to dial)                                                  */

enum class field_kind : uint8_t {
#define CALVORN_FIELD_KIND_ID(id, word) id,
    CALVORN_FIELD_KINDS(CALVORN_FIELD_KIND_ID)
#undef CALVORN_FIELD_KIND_ID
};

constexpr const char* field_kind_words[] = {
#define CALVORN_FIELD_KIND_WORD(id, word) word,
    CALVORN_FIELD_KINDS(CALVORN_FIELD_KIND_WORD)
#undef CALVORN_FIELD_KIND_WORD
};

constexpr const char* field_kind_word(field_kind kind) { return field_kind_words[static_cast<int>(kind)]; }

struct field_descriptor {
    static constexpr int64_t unbounded = std::numeric_limits<int64_t>::min();

    const char* name;
    field_kind kind = field_kind::text;
    // A choice's values, separated by "|" (an empty entry is the empty
    // value, when it is one of the choices and not just "not set").
    const char* values = nullptr;
    const char* default_value = nullptr;
    // A duration's unit.
    const char* unit = nullptr;
    // An account's kinds (table names, blank-separated; none: any kind) or
    // a language's list ("web", "audio", "tones").
    const char* of = nullptr;
    // The column whose value decides the form of a `by_action` row.
    const char* action = nullptr;
    // A number's, decimal's or duration's bounds.
    int64_t min = unbounded;
    int64_t max = unbounded;
    // A list of such values, separated by blanks.
    bool multiple = false;
    // Words (separated by "|") a number, duration or web address also takes
    // in place of its value (a reminder's "false": none, whatever the next
    // level says; a do-not-disturb duration's "eot" and "eod"; the
    // click-to-dial root's "-": relative links).
    const char* or_word = nullptr;

    constexpr field_descriptor range(int64_t low, int64_t high) const {
        field_descriptor d = *this;
        d.min = low;
        d.max = high;
        return d;
    }
    constexpr field_descriptor at_least(int64_t low) const {
        field_descriptor d = *this;
        d.min = low;
        return d;
    }
    constexpr field_descriptor by_default(const char* value) const {
        field_descriptor d = *this;
        d.default_value = value;
        return d;
    }
    constexpr field_descriptor or_else(const char* word) const {
        field_descriptor d = *this;
        d.or_word = word;
        return d;
    }
    constexpr field_descriptor many() const {
        field_descriptor d = *this;
        d.multiple = true;
        return d;
    }
};

namespace field {

constexpr field_descriptor text(const char* name) { return {name}; }
constexpr field_descriptor secret(const char* name) { return {name, field_kind::secret}; }
constexpr field_descriptor toggle(const char* name) { return {name, field_kind::toggle}; }
constexpr field_descriptor number(const char* name) { return {name, field_kind::number}; }
constexpr field_descriptor choice(const char* name, const char* values) {
    return {name, field_kind::choice, values};
}
constexpr field_descriptor duration(const char* name, const char* unit) {
    field_descriptor d{name, field_kind::duration};
    d.unit = unit;
    return d.at_least(0);
}
constexpr field_descriptor time_of_day(const char* name) { return {name, field_kind::time_of_day}; }
constexpr field_descriptor account(const char* name, const char* kinds = nullptr) {
    field_descriptor d{name, field_kind::account};
    d.of = kinds;
    return d;
}
constexpr field_descriptor phone_number(const char* name) { return {name, field_kind::phone_number}; }
constexpr field_descriptor trunk(const char* name) { return {name, field_kind::trunk}; }
constexpr field_descriptor dial_plan(const char* name) { return {name, field_kind::dial_plan}; }
constexpr field_descriptor time_zone(const char* name) { return {name, field_kind::time_zone}; }
constexpr field_descriptor language(const char* name, const char* list) {
    field_descriptor d{name, field_kind::language};
    d.of = list;
    return d;
}
constexpr field_descriptor email(const char* name) { return {name, field_kind::email}; }
constexpr field_descriptor addresses(const char* name) { return {name, field_kind::addresses}; }
constexpr field_descriptor host_port(const char* name) { return {name, field_kind::host_port}; }
constexpr field_descriptor port(const char* name) { return {name, field_kind::port}; }
constexpr field_descriptor ip_address(const char* name) { return {name, field_kind::ip_address}; }
constexpr field_descriptor url(const char* name) { return {name, field_kind::url}; }
constexpr field_descriptor mac(const char* name) { return {name, field_kind::mac}; }
constexpr field_descriptor date(const char* name) { return {name, field_kind::date}; }
constexpr field_descriptor money(const char* name) { return {name, field_kind::money}; }
constexpr field_descriptor dscp(const char* name) { return {name, field_kind::dscp}; }
constexpr field_descriptor decimal(const char* name) { return {name, field_kind::decimal}; }
constexpr field_descriptor host_name(const char* name) { return {name, field_kind::host_name}; }
constexpr field_descriptor schedule(const char* name) { return {name, field_kind::schedule}; }
constexpr field_descriptor levels(const char* name) { return {name, field_kind::levels}; }
constexpr field_descriptor clock(const char* name) { return {name, field_kind::clock}; }
constexpr field_descriptor event_agents(const char* name) { return {name, field_kind::event_agents}; }
constexpr field_descriptor ring_tone(const char* name) { return {name, field_kind::ring_tone}; }
constexpr field_descriptor music_on_hold(const char* name) { return {name, field_kind::music_on_hold}; }
constexpr field_descriptor audio_file(const char* name) { return {name, field_kind::audio_file}; }
constexpr field_descriptor cell_rule(const char* name) { return {name, field_kind::cell_rule}; }
constexpr field_descriptor by_action(const char* name, const char* action) {
    field_descriptor d{name, field_kind::by_action};
    d.action = action;
    return d;
}

// The values of the lists of codecs (names the call port knows, as
// media/codec_registry.h reads them), a single codec of them or none, and
// the payload numbers of the system's codec preference.
#define CALVORN_CODEC_NAMES "ulaw|alaw|g722|g729|opus|gsm|g726-32"
constexpr const char* codec_names = CALVORN_CODEC_NAMES;
constexpr const char* codec_or_none = "|" CALVORN_CODEC_NAMES;
#undef CALVORN_CODEC_NAMES
constexpr const char* codec_payloads = "0|8|9|18|97|3|96";
// The SIP transports the phones are set up for; empty: the next level's.
constexpr const char* sip_transports = "|udp|tcp|tls";

}  // namespace field
