#include "sip/sip_methods.h"

#include "core/no_destroy.h"

namespace {
struct sip_words {
#define CALVORN_BUILD_SIP_WORD(name, text) str name{text};
    CALVORN_SIP_METHODS(CALVORN_BUILD_SIP_WORD)
#undef CALVORN_BUILD_SIP_WORD
};
// After the core's shared words, before every default static initialiser.
__attribute__((init_priority(103))) no_destroy<sip_words> words;
}  // namespace

#define CALVORN_DEFINE_SIP_WORD(name, text) const str& name = words.value.name;
CALVORN_SIP_METHODS(CALVORN_DEFINE_SIP_WORD)
#undef CALVORN_DEFINE_SIP_WORD
