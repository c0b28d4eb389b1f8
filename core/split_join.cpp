/*
 * Cuts texts at separators and puts the pieces together again. The vector functions keep empty
 * fields, so joining the result of split with the same separator gives the text back. The list and
 * set functions and words_contain cut through each_word, which drops empty fields, so runs of
 * separators and those at either end are lost.
 */
#include "core/split_join.h"

namespace {
template <class Add>
void each_word(const str& text, char separator, Add add) {
    std::string_view v = text.view();
    size_t i = 0;
    while (i < v.size()) {
        while (i < v.size() && v[i] == separator) ++i;
        size_t b = i;
        while (i < v.size() && v[i] != separator) ++i;
        // The test fails only after trailing separators: ",a,,b," yields "a" and "b", then
        // nothing.
        if (i > b) add(text.substr(static_cast<int>(b), static_cast<int>(i - b)));
    }
}

template <class C>
str join_nonempty(const C& elements, char separator) {
    str out;
    for (const str& e : elements) {
        // Tests the text built so far, not e: "", "a", "", "b" with ',' gives "a,,b".
        if (!out.empty()) out += separator;
        out += e;
    }
    return out;
}

str join_with(const std::vector<str>& elements, const char* sep, int sep_length) {
    if (elements.empty()) return str();
    if (elements.size() == 1) return elements[0];
    int64_t total = static_cast<int64_t>(sep_length) * static_cast<int64_t>(elements.size() - 1);
    for (const str& e : elements) total += e.length();
    str out;
    // Reserves the exact final size, so the appends need not grow the buffer: "a", "", "b" with ",
    // " take 2 * 2 + 2 = 6 bytes.
    out.reserve(static_cast<int>(total));
    for (size_t i = 0; i < elements.size(); ++i) {
        if (i) out.append(sep, sep_length);
        out += elements[i];
    }
    return out;
}
}  // namespace

std::vector<str> split(const str& text, char separator) {
    std::vector<str> out;
    std::string_view v = text.view();
    size_t b = 0;
    // Runs one step past the last byte so that the end closes the final field: "a," gives "a" and
    // "".
    for (size_t i = 0; i <= v.size(); ++i) {
        if (i == v.size() || v[i] == separator) {
            out.push_back(text.substr(static_cast<int>(b), static_cast<int>(i - b)));
            b = i + 1;
        }
    }
    return out;
}

std::vector<str> split(const str& text, const str& separator) {
    std::vector<str> out;
    std::string_view v = text.view(), s = separator.view();
    // An empty separator would be found at b each time without moving b, and the loop below would
    // never end.
    if (s.empty()) {
        for (int i = 0; i < text.length(); ++i) out.push_back(text.substr(i, 1));
        if (out.empty()) out.push_back(str());
        return out;
    }
    size_t b = 0;
    for (;;) {
        size_t p = v.find(s, b);
        if (p == std::string_view::npos) break;
        out.push_back(text.substr(static_cast<int>(b), static_cast<int>(p - b)));
        // Skips the whole match: "aaa" cut at "aa" gives "" and "a".
        b = p + s.size();
    }
    out.push_back(text.mid(static_cast<int>(b)));
    return out;
}

std::list<str> split_words(const str& text, char separator) {
    std::list<str> out;
    each_word(text, separator, [&out](const str& w) { out.push_back(w); });
    return out;
}

std::set<str> split_words_to_set(const str& text, char separator) {
    std::set<str> out;
    each_word(text, separator, [&out](const str& w) { out.insert(w); });
    return out;
}

str join(const std::vector<str>& elements, char separator) { return join_with(elements, &separator, 1); }

str join(const std::vector<str>& elements, const str& separator) {
    // s must outlive the call, as join_with reads its bytes through a bare pointer.
    str s(separator);
    return join_with(elements, s.view().data(), s.length());
}

str join_set(const std::set<str>& elements, char separator) { return join_nonempty(elements, separator); }
str join_set_blank(const std::set<str>& elements) { return join_nonempty(elements, ' '); }
str join_list(const std::list<str>& elements, char separator) { return join_nonempty(elements, separator); }
str join_list_blank(const std::list<str>& elements) { return join_nonempty(elements, ' '); }

bool words_contain(const str& text, const str& word, char separator) {
    bool found = false;
    // The scan runs on after a match; an empty word is never found.
    each_word(text, separator, [&](const str& w) { found = found || w == word; });
    return found;
}
