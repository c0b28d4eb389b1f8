#include "core/shared_words.h"

#include "core/no_destroy.h"

namespace {
struct shared_words {
#define CALVORN_BUILD_WORD(name, text) str name{text};
    CALVORN_SHARED_WORDS(CALVORN_BUILD_WORD)
#undef CALVORN_BUILD_WORD
    str ipv4_any{"\0\0\0\0", 4};
    str ipv6_any{"\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16};
    str ipv4_loopback{"\x7f\0\0\x01", 4};
    str public_probe_ipv4{"\xc0\0\x02\x01", 4};
};
// Right after the string constants (priority 101), before every default
// static initialiser.
__attribute__((init_priority(102))) no_destroy<shared_words> words;

#define CALVORN_COUNT_WORD(name, text) +1
constexpr int word_count = 0 CALVORN_SHARED_WORDS(CALVORN_COUNT_WORD);
#undef CALVORN_COUNT_WORD
}  // namespace

#define CALVORN_DEFINE_WORD(name, text) const str& name = words.value.name;
CALVORN_SHARED_WORDS(CALVORN_DEFINE_WORD)
#undef CALVORN_DEFINE_WORD

const str& ipv4_any_bytes = words.value.ipv4_any;
const str& ipv6_any_bytes = words.value.ipv6_any;
const str& ipv4_loopback_bytes = words.value.ipv4_loopback;
const str& public_probe_ipv4_bytes = words.value.public_probe_ipv4;

int shared_word_count() { return word_count; }
