/*
 * Expands a template by copying plain text to the output and acting on each brace tag in turn,
 * from left to right. `run` finds a tag, `dispatch` interprets it, and condition tags push and pop
 * a stack that decides whether text and most tags have an effect. Loops, parameter values and file
 * hashes expand their own text through `nested`, which runs a further `template_state` one level
 * deeper and hands back text plus the positions of its secrets. All levels draw on one
 * `template_file_state`, so the text budget and a refusal hold for the whole file.
 */
#include "provisioning/template_expansion.h"

#include <algorithm>

#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "billing/extension_lastcall.h"
#include "core/format.h"
#include "core/log.h"
#include "core/regex.h"
#include "crypto/digest.h"
#include "db/schema.h"
#include "provisioning/address_book_entries.h"
#include "provisioning/pnp_definitions.h"
#include "provisioning/pnp_files.h"
#include "provisioning/pnp_tar_bundle.h"
#include "provisioning/template_conditions.h"
#include "provisioning/template_value_tags.h"

namespace {

constexpr int nesting_limit = 8;
// What one file may expand in nested texts, in all: nesting multiplies, so
// eight levels of a parameter that names itself several times would
// otherwise take hours.  Each nested text costs its bytes plus a share for
// its tags; a loop over the 5 000 entries of a large address book still
// fits.
constexpr int nested_text_budget = 1 << 22;
// Charged even for an empty text, so 4,194,304 bytes allow at most 16,384 nested texts. A loop
// over 5,000 entries has about 838 bytes for each pass, which leaves 582 for the body.
constexpr int nested_text_cost = 256;

// Condition states: no branch taken yet, this branch taken, a branch taken
// earlier (skip the rest).
constexpr int32_t branch_pending = 0;
constexpr int32_t branch_on = 1;
constexpr int32_t branch_done = 2;

const str trim_blanks(" \t\r\n");

}  // namespace

bool template_state::on() const { return all_flags_true(conditions); }

// Returns the raw text after the tag name with its quotes intact, because conditions tell a quoted
// literal from a parameter name. A tag without a space yields an empty string.
str template_state::tag_rest() const {
    str t = tag_text.trim_set(trim_blanks);
    int blank = t.find_char(' ');
    return blank < 0 ? str() : t.mid(blank + 1).trim_set(trim_blanks);
}

// Follows the account now selected, so it can differ from `domain` and is 0 while no account is
// selected.
int32_t template_state::current_domain() const { return account == 0 ? 0 : account_domain(account); }

str template_state::parameter(const str& name) { return get_device_parameter(domain, account, parameters, name); }

bool template_state::find_request_value(const str& name, str& value) const {
    auto found = parameters.find(name);
    if (found == parameters.end()) return false;
    value = found->second;
    return true;
}

void template_state::append_nested(const str& text, const secret_ranges& inner) {
    // Inner positions count from the start of the nested text, so they are shifted before `out`
    // grows. With 40 bytes already in `out`, a secret at 5 is recorded at 45.
    for (const auto& [position, length] : inner) secrets[position + out.length()] = length;
    out += text;
}

namespace {

bool gate_open(tag_gate gate, int32_t account) {
    switch (gate) {
        case tag_gate::output:
            return true;
        case tag_gate::output_account:
            return account != 0;
        case tag_gate::output_no_account:
            return account == 0;
    }
    return false;
}

// A plug-and-play parameter's value: the stored row, else the default.
bool pnp_parameter_value(int32_t domain, int32_t account, const str& name, str& value) {
    // A name without a definition fails here even if a row is stored for it, and `value` is left
    // untouched.
    auto def = pnp_parameters().find(name);
    if (def == pnp_parameters().end()) return false;
    int32_t row = find_pnp_parameter_row(domain, account, name);
    value = row ? memory_table(table_id::pnp_parms).get(row, str("value")) : def->second.value;
    return true;
}

}  // namespace

str template_state::nested(int32_t in_domain, const str& text, const str& name, const str& type,
                           std::vector<int32_t>& ids, int32_t count, secret_ranges& inner, bool entries) {
    // The file itself runs at depth 0, so texts at depths 1 to 8 expand and one nested inside
    // depth 8 becomes empty.
    if (depth >= nesting_limit) {
        log_domain_message(log_category::prov, 2, domain, "Template nesting deeper than %d levels cut in %s",
                           format_arg_int(nesting_limit), format_arg_str(file_name));
        return str();
    }
    // The charge is for the text before expansion, not for what it produces.
    const int cost = text.length() + nested_text_cost;
    if (cost > file.text_left) {
        if (file.text_left >= 0)
            log_domain_message(log_category::prov, 2, domain,
                               "Template expansion beyond %d bytes of nested text cut in %s",
                               format_arg_int(nested_text_budget), format_arg_str(file_name));
        // Every cost is at least 256, so after this each further nested text of the file is cut
        // too, and the negative value keeps the message from being logged again.
        file.text_left = -1;
        return str();
    }
    file.text_left -= cost;
    template_state e(in_domain, name, type, ids, parameters, count, inner, depth + 1, entries, file);
    return e.run(text);
}

// Returns true when the tag was a condition tag and is thereby dealt with. These tags are handled
// in skipped text as well, since each opener must push a level for its closing tag to pop.
bool template_state::condition_tag(const str& name) {
    bool opener = true, result = false;
    if (name == "if") {
        result = evaluate_condition(current_domain(), account, parameters, tag_rest());
    } else if (name == "if_parm" || name == "ifn_parm") {
        // One comparison serves both tags: a match is true for "if_parm" and false for "ifn_parm",
        // ignoring case.
        result = (request_value(word(1).to_lower()).to_lower() == word(2).to_lower()) == (name == "if_parm");
    } else if (name == "if_attr") {
        result = !regex_apply_flag(request_value(word(1)), word(2), true).empty();
    } else if (name == "if_model") {
        str model = request_value(str("model")).to_upper();
        for (size_t i = 1; i < words.size(); ++i) result = result || words[i].to_upper() == model;
    } else if (name == "if_gt") {
        str value;
        if (pnp_parameter_value(current_domain(), account, word(1), value)) {
            // Strictly greater: a value of 5 passes against 4 but not against 5.
            result = word(2).to_int() < value.to_int();
        } else {
            log_domain_message(log_category::prov, 7, current_domain(), "PnP parameter %s not found",
                               format_arg_str(word(1)));
            // An unknown parameter takes the branch.
            result = true;
        }
    } else if (name == "if_multicast") {
        result = multicast_paging_member(domain, account, word(1).to_int());
    } else {
        opener = false;
    }
    if (opener) {
        conditions.push_back(result ? branch_on : branch_pending);
        return true;
    }
    if (name == "fi" || name == "fi_parm" || name == "fin_parm" || name == "fi_attr" || name == "fi_model" ||
        name == "fi_gt" || name == "fi_multicast") {
        // Any closing name ends the innermost condition, whichever tag opened it; one with nothing
        // open is ignored.
        if (!conditions.empty()) conditions.pop_back();
        return true;
    }
    if (name == "else") {
        // Only a condition with no branch taken so far turns on here. For a false "if", a true
        // "elif" and then "else", the state goes 0, 1, 2, and the "else" text is skipped.
        if (!conditions.empty()) conditions.back() = conditions.back() == branch_pending ? branch_on : branch_done;
        return true;
    }
    if (name == "elif") {
        if (conditions.empty()) return true;
        int32_t& top = conditions.back();
        // Once a branch has been taken, later conditions are not even evaluated, so the first true
        // one wins.
        if (top != branch_pending)
            top = branch_done;
        else if (evaluate_condition(current_domain(), account, parameters, tag_rest()))
            top = branch_on;
        return true;
    }
    return false;
}

// The body runs up to the first tag that reads exactly "loop-end" (or
// "adrbook-end"); without one it ends after the last tag, and the text
// after that tag follows the loop.
void template_state::loop(bool entries) {
    const char* end_tag = entries ? "adrbook-end" : "loop-end";
    // The start is the number given to the first item, not an index into the list, and the end is
    // exclusive. Start 3 and end 5 run the first two items, numbered 3 and 4.
    int32_t start = word(1).empty() ? 1 : word(1).to_int();
    int32_t end = word(2).empty() ? 9999 : word(2).to_int();
    str body, before, name, after;
    while (find_brace_placeholder(rest, before, name, after)) {
        rest = after;
        if (name == end_tag) {
            body += before;
            break;
        }
        // Tags go back into the body unexpanded, braces included, so that each pass expands them
        // for its own item.
        body += before + str("{") + name + str("}");
    }
    std::vector<int32_t> items;
    if (entries) {
        for (int id : address_book_loop_entries(accounts)) items.push_back(id);
    } else {
        items = accounts;
    }
    bool output = on();
    int32_t i = 0;
    for (; static_cast<size_t>(i) < items.size() && i + start < end; ++i) {
        // In skipped text the body is still consumed and the passes counted, but nothing is
        // expanded.
        if (!output) continue;
        secret_ranges inner;
        // Each pass gets a list of one, which makes this item the selected account of the nested
        // run.
        std::vector<int32_t> one{items[static_cast<size_t>(i)]};
        str text = nested(domain, body, file_name, file_type, one, i + start, inner, entries);
        append_nested(text, inner);
    }
    // After the loop this holds the number of passes, without the start: five items with start 1
    // and end 4 leave 3.
    loop_count = i;
}

void template_state::pnp_parameter() {
    str value;
    if (!pnp_parameter_value(current_domain(), account, word(1), value)) {
        log_domain_message(log_category::prov, 7, domain, "PnP parameter %s not found", format_arg_str(word(1)));
        return;
    }
    secret_ranges inner;
    // The value is itself a template and sees the full account list, not just the selected
    // account.
    str text = nested(current_domain(), value, file_name, file_type, accounts, 0, inner, false);
    append_nested(text, inner);
}

void template_state::filehash() {
    const pnp_definition_map& all = pnp_definitions();
    auto entry = all.find(domain);
    // A domain without definitions of its own uses those of domain 0.
    if (entry == all.end()) entry = all.find(0);
    if (entry == all.end()) return;
    auto def = entry->second.find(word(1));
    if (def == entry->second.end()) return;
    str content;
    if (def->second.encoding == "tar") {
        device_parameters own;
        content = pnp_tar_bundle(current_domain(), account, word(1), def->second, own);
    } else {
        // Only the hash reaches the output, so the secret positions of the hashed text have no
        // place in it.
        secret_ranges dropped;
        content = nested(domain, pnp_file_text(word(1), current_domain(), account), word(1), def->second.encoding,
                         accounts, 0, dropped, false);
    }
    out += md5_hex(content);
}

void template_state::log_items() {
    str line;
    for (size_t i = 2; i < words.size(); ++i) {
        if (i > 2) line += ' ';
        line += parameter(words[i]);
    }
    int32_t level = std::clamp(word(1).to_int(), 0, 9);
    log_domain_message(log_category::prov, level, domain, "LOG %s", format_arg_str(line));
}

void template_state::dispatch() {
    words.clear();
    split_quoted_words(tag_text.trim_set(trim_blanks), words);
    str name = word(0).to_lower();
    // Conditions and loops come before the output check: skipped text must still keep the
    // condition stack balanced, and a loop must still take its body out of `rest`.
    if (condition_tag(name)) return;
    if (name == "loop-start" || name == "adrbook-start") return loop(name == "adrbook-start");
    if (name == "use-account") {
        int32_t n = word(1).to_int();
        // Accounts are numbered from 1. With three accounts, 0 or 4 selects none, and tags gated
        // on an account then write nothing until another is selected.
        account = n < 1 || static_cast<size_t>(n) > accounts.size() ? 0 : accounts[static_cast<size_t>(n - 1)];
        return;
    }
    if (name == "ere") {
        parameters[word(1)] = regex_apply(request_value(word(2)), word(3));
        return;
    }
    if (name == "password-start" || name == "password-end" || name == "loop-end" || name == "adrbook-end") return;
    bool output = on();
    if (name == "open-curly" || name == "close-curly") {
        if (output) out += name == "open-curly" ? '{' : '}';
    } else if (name == "loop-count" || name == "lc") {
        if (output) out += str(loop_count + word(1).to_int(), 0);
    } else if (name == "parameter") {
        if (output) pnp_parameter();
    } else if (name == "filehash") {
        if (output) filehash();
    } else if (name == "get") {
        if (!output) return;
        str value = parameter(word(1));
        // Secret parameters take the path that records their range, so the choice must be made
        // before the value is appended.
        if (is_secret_device_parameter(word(1)))
            append_secret(value);
        else
            append_escaped(value);
    } else if (name == "set") {
        if (output) set_account_settings(account, word(1), word(2));
    } else if (name == "log") {
        if (output) log_items();
    } else if (const value_tag_row* row = find_value_tag(name)) {
        if (output && gate_open(row->gate, account)) row->handler(*this);
    } else {
        log_domain_message(log_category::prov, 8, domain, "Unregonized tag %s", format_arg_str(name));
        if (output) out += tag_text;
    }
}

str template_state::run(const str& text) {
    account = accounts.empty() ? 0 : accounts.front();
    if (!address_book) set_extension_lastcall(account);
    rest = text;
    str before, after;
    while (find_brace_placeholder(rest, before, tag_text, after)) {
        // Text before the tag belongs to the branch in force so far, so it is written before
        // `dispatch` can change the conditions.
        if (on()) out += before;
        // Set before `dispatch`, because a loop reads its body from `rest` and moves it past the
        // end tag.
        rest = after;
        dispatch();
        // A refusal discards what was already written, and the enclosing runs stop in the same way
        // after their current tag.
        if (file.refused) return str();
    }
    if (on()) out += rest;
    return out;
}

str resolve_template_variable(int32_t domain, const str& text, const str& file_name, const str& file_type,
                              std::vector<int32_t>& account_ids, device_parameters& parameters, int32_t loop_count,
                              secret_ranges& secrets) {
    template_file_state file;
    // Each call starts with a full budget, shared by everything nested below it.
    file.text_left = nested_text_budget;
    template_state e(domain, file_name, file_type, account_ids, parameters, loop_count, secrets, 0, false, file);
    str out = e.run(text);
    // The text is empty after a refusal, so ranges recorded earlier would point past its end.
    if (file.refused) secrets.clear();
    return out;
}
