// The permission names: every word a permission check asks for, which is
// also what the "name" column of the table "group_permissions" holds.  A
// check names its word from here (`permission_word::viewcalls`), never as
// a literal of its own, so this list is the whole set a group can grant;
// calvorn_descriptors prints it for the browser client's group editor.
//
// `by_default` marks the eight everyday names that the default policy
// grants without a group until a group of the domain claims them
// (accounts/permission_checks.h).
//
// Header only, constant data: any thread.
#pragma once

// X(word, by_default)
#define CALVORN_PERMISSION_WORDS(X) \
    X(call, true)                   \
    X(cell, true)                   \
    X(blf, true)                    \
    X(pickup, true)                 \
    X(web, true)                    \
    X(app, true)                    \
    X(ahrec, true)                  \
    X(page, true)                   \
    X(viewcid, false)               \
    X(viewcalls, false)             \
    X(intercom, false)              \
    X(barge, false)                 \
    X(teach, false)                 \
    X(mixin, false)                 \
    X(listen, false)                \
    X(redir, false)                 \
    X(disturb, false)               \
    X(privacy, false)               \
    X(mwi, false)                   \
    X(acd, false)                   \
    X(playrec, false)               \
    X(manrec, false)                \
    X(viewcdr, false)               \
    X(mancdr, false)                \
    X(adrbook, false)               \
    X(manivr, false)                \
    X(cleanup, false)               \
    X(nolist, false)                \
    X(group, false)

namespace permission_word {
#define CALVORN_PERMISSION_WORD(word, by_default) inline constexpr char word[] = #word;
CALVORN_PERMISSION_WORDS(CALVORN_PERMISSION_WORD)
#undef CALVORN_PERMISSION_WORD
}  // namespace permission_word

struct permission_name {
    const char* word;
    bool by_default;
};

inline constexpr permission_name permission_names[] = {
#define CALVORN_PERMISSION_ENTRY(word, by_default) {permission_word::word, by_default},
    CALVORN_PERMISSION_WORDS(CALVORN_PERMISSION_ENTRY)
#undef CALVORN_PERMISSION_ENTRY
};
