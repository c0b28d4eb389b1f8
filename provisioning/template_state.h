// The working state of one template expansion, as the tag handlers see it:
// the device's domain, accounts and request parameters, the current
// account, the words of the tag being read, the output so far and its
// secret ranges.  The scanner, the conditions, the loops and the nested
// expansions live in template_expansion.cpp; the value tags are rows of
// template_value_tags.h, each a function of this state.
//
// One expansion per file and one more per nested text (loop bodies,
// "parameter", "filehash"); the nested ones share the file's budget of
// nested text and its refusal ("require-credentials" without proof of
// identity stops the whole file).  Control half, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"
#include "provisioning/device_parameters.h"
#include "provisioning/template_text.h"

// What all the expansions of one file share.
struct template_file_state {
    int text_left = 0;     // of the nested-text budget
    bool refused = false;  // a device without credentials: the file is empty
};

struct template_state {
    template_state(int32_t in_domain, const str& name, const str& type, std::vector<int32_t>& ids,
                   device_parameters& values, int32_t count, secret_ranges& ranges, int level, bool entries,
                   template_file_state& whole)
        : domain(in_domain),
          file_name(name),
          file_type(type),
          accounts(ids),
          parameters(values),
          loop_count(count),
          secrets(ranges),
          depth(level),
          address_book(entries),
          file(whole) {}

    int32_t domain;
    str file_name;
    str file_type;
    std::vector<int32_t>& accounts;  // "require-credentials" replaces it for the caller
    device_parameters& parameters;
    int32_t loop_count;
    secret_ranges& secrets;
    int depth;
    bool address_book;  // the body of an address-book loop: accounts are entries
    template_file_state& file;

    int32_t account = 0;
    std::vector<int32_t> conditions;
    std::vector<str> words;
    str tag_text;
    str rest;
    str out;

    bool on() const;
    str word(size_t n) const { return n < words.size() ? words[n] : str(); }
    // The text of the tag after its name, trimmed.
    str tag_rest() const;
    int32_t current_domain() const;
    // `get_device_parameter` for the current account.
    str parameter(const str& name);
    // A request value read by name; a missing one is added empty, so the
    // caller's later expansions see it.
    str request_value(const str& name) { return parameters[name]; }
    // A request value read without adding it; false when it is missing.
    bool find_request_value(const str& name, str& value) const;
    void append_escaped(const str& value) { out += escape_for_format(value, file_type); }
    // Escaped and recorded as a secret (an empty value records nothing).
    void append_secret(const str& value) { out += escape_value_marked(value, file_type, out, secrets); }
    // A block as it comes, whose own secrets (positions in `text`) move
    // to where it lands.
    void append_nested(const str& text, const secret_ranges& inner);
    // Stops the whole file: its result is empty.
    void refuse() { file.refused = true; }

    str nested(int32_t in_domain, const str& text, const str& name, const str& type, std::vector<int32_t>& ids,
               int32_t count, secret_ranges& inner, bool entries);
    str run(const str& text);

private:
    void dispatch();
    bool condition_tag(const str& name);
    void loop(bool entries);
    void pnp_parameter();
    void filehash();
    void log_items();
};
