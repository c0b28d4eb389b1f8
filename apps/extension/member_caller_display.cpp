// The From that a group shows to the member it rings (see the header).
#include "apps/extension/member_caller_display.h"

#include "calls/call_account_services.h"
#include "calls/call_state_services.h"
#include "calls/caller_identification.h"
#include "core/format.h"
#include "db/schema.h"

namespace {

// Builds the From address that a group shows on the member's phone, out of the call's row and the
// group's display mode. `member_caller_display` lets `mcd_build` choose the user part and name by
// mode, then reduces the result to URI and display name. The fixed mode words are tested first,
// and any other text is a template for `expand_display_template`. Building also writes: every mode
// except "original", "id" and empty clears the call's "clip".
const str mcd_blanks(" \t\r\n");

db_table& mcd_cobjs() { return memory_table(table_id::cobjs); }

name_addr mcd_named(int32_t domain, int32_t member, const str& text) {
    return set_caller_name_from_address_book(domain, member, name_addr(text));
}

str mcd_user(const name_addr& address) { return address.uri().get_user(); }

str mcd_both(const str& outer, const str& inner) {
    return str("%s (%s)", format_arg_str(outer), format_arg_str(inner));
}

// The trunk name of the call's primary leg; empty when it came from none.
str mcd_trunk_name(int32_t call) {
    int32_t primary = mcd_cobjs().get(call, str("leg")).to_int();
    int32_t trunk = memory_table(table_id::legs).get(primary, str("trunk")).to_int();
    if (trunk == 0) return str();
    return memory_table(table_id::trunks).get(trunk, str("name"));
}

str mcd_anonymous_name(int32_t domain) {
    const call_state_services& hooks = call_state_hooks();
    // Without the translation hook the plain English word is shown; without the language hook the
    // translation gets an empty language.
    if (!hooks.translate_text) return str("anonymous");
    str language = hooks.domain_language ? hooks.domain_language(domain) : str();
    return hooks.translate_text(str("usr_core_files"), str("anonymous"), language);
}

}  // namespace

// Works in a single pass, so a '$' inside an inserted value is not expanded again. "$$" gives one
// '$', while an unknown letter vanishes together with its '$'.
str expand_display_template(const str& text, const display_variables& v) {
    str out;
    int n = text.length();
    for (int i = 0; i < n; ++i) {
        char c = static_cast<char>(text.at(i));
        if (c != '$') {
            out += str(&c, 1);
            continue;
        }
        // Steps onto the letter after '$'; a '$' at the very end of the text has none and is
        // dropped.
        if (++i >= n) break;
        switch (static_cast<char>(text.at(i))) {
            case '$':
                out += str("$");
                break;
            case 'f':
                out += v.f;
                break;
            case 't':
                out += v.t;
                break;
            case 'F':
                out += v.F;
                break;
            case 'T':
                out += v.T;
                break;
            case 'g':
                out += v.g;
                break;
            case 'c':
                out += v.c;
                break;
            case 'r':
                out += v.r;
                break;
            default:
                break;
        }
    }
    // Removes the brackets an empty variable leaves behind: "$g ($f)" with g "Sales" and an empty
    // f gives "Sales ()", then "Sales" once the blanks are trimmed.
    return out.replace_all(str("()"), str()).trim_set(mcd_blanks);
}

namespace {

name_addr mcd_build(int32_t domain, int32_t call, int32_t member, const str& group_text, const str& mode) {
    db_table& cobjs = mcd_cobjs();
    // Read before the write below clears the column, because the "display" and "number" modes
    // still need the old value.
    bool clip = cobjs.get(call, str("clip")) == "true";
    if (!(mode == "original") && !(mode == "id") && !mode.empty())
        cobjs.set(call, str("clip"), str(), db_write::notify);
    str from_text = cobjs.get(call, str("from"));
    name_addr named = mcd_named(domain, member, from_text);
    str cmc = cobjs.get(call, str("cmc"));
    if (mode == "display") {
        named.set_display_name(clip ? group_text : mcd_both(group_text, named.display_name()));
        return named;
    }
    if (mode == "name" || mode == "number") {
        name_addr from(from_text);
        str local = call_to_local_number(domain, mcd_user(from));
        from.uri().set_user(local);
        // An empty local number would give "Sales ()", so the group text then stands alone, as it
        // does with `clip` set. Otherwise "number" shows, for example, "Sales (201)".
        if (mode == "name" || local.empty() || clip)
            from.set_display_name(group_text);
        else
            from.set_display_name(mcd_both(group_text, local));
        return from;
    }
    if (mode == "cmc1") {
        if (!cmc.empty()) named.set_display_name(mcd_both(named.display_name(), cmc));
        return named;
    }
    if (mode == "cmc2") {
        if (!cmc.empty()) {
            // The name has to be built before the user part is replaced. User "205" with "cmc" 77
            // gives the name "205 (77)" and the user "77"; in the other order it would read "77
            // (77)".
            named.set_display_name(mcd_both(mcd_user(named), cmc));
            named.uri().set_user(cmc);
        }
        return named;
    }
    if (mode == "original") return mcd_named(domain, member, cobjs.get(call, str("ofrom")));
    if (mode == "anonymous") {
        name_addr from(from_text);
        from.uri().set_user(str("anonymous"));
        from.set_display_name(mcd_anonymous_name(domain));
        return from;
    }
    if (mode == "id" || mode.empty()) return named;
    // Any mode not matched above ends here as a template, so a misspelt mode word appears
    // literally as the display name.
    display_variables v;
    v.f = mcd_user(named);
    v.t = mcd_user(mcd_named(domain, member, cobjs.get(call, str("to"))));
    v.F = mcd_user(mcd_named(domain, member, cobjs.get(call, str("ofrom"))));
    v.T = mcd_user(mcd_named(domain, member, cobjs.get(call, str("oto"))));
    v.g = group_text;
    v.c = cmc;
    v.r = mcd_trunk_name(call);
    named.set_display_name(expand_display_template(mode, v));
    return named;
}

}  // namespace

name_addr member_caller_display(int32_t domain, int32_t call, int32_t member, const str& group_text, const str& mode) {
    // The caller's tag and header parameters belong to the caller's dialog.
    name_addr built = mcd_build(domain, call, member, group_text, mode);
    // Starting again from the URI alone leaves the rest of the address behind, so the display name
    // has to be put back separately.
    name_addr out = name_addr::from_uri(built.uri());
    if (!built.display_name().empty()) out.set_display_name(built.display_name());
    return out;
}
