#include "provisioning/safe_file_name.h"

bool is_safe_file_name(const str& name) {
    str n = name.trim_set(str(" \t\r\n"));
    if (n.empty() || n.contains_char('\0') || n.find(str("..")) >= 0) return false;
    char first = static_cast<char>(n.at(0));
    if (first == '/' || first == '\\' || first == '.') return false;
    int colon = n.find_char(':');
    return colon < 0 || n.mid(colon).trim_left(':').empty();
}
