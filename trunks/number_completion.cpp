// Completion of keyed-in numbers by number style (see the header).
#include "trunks/number_completion.h"

namespace {

// North American numbering: "011" begins an international number of any
// length; a leading "1" asks for eleven digits, anything else ten, apart
// from the three-digit service codes N11.
char nanpa_complete(const str& d) {
    if (d.left(3) == "011") return 'T';
    if (d.left(1) == "1") return d.length() == 11 ? '#' : ' ';
    if (d.length() == 10) return '#';
    bool service = d.length() == 3 && d.at(0) >= '2' && d.at(0) <= '9' && d.at(1) == '1' && d.at(2) == '1';
    return service ? '#' : ' ';
}

// Australian numbering: "0011" international, "000" emergency, trunk
// prefix "0" with ten digits, eight-digit local numbers.
char aus_complete(const str& d) {
    if (d.left(4) == "0011") return 'T';
    if (d == "000") return '#';
    if (d.left(1) == "0") return d.length() == 10 ? '#' : ' ';
    return d.length() == 8 ? '#' : ' ';
}

}  // namespace

char number_complete_by_style(const str& digits, const str& style) {
    if (style == "nanpa") return nanpa_complete(digits);
    if (style == "aus") return aus_complete(digits);
    if (style == "row") return 'T';
    return ' ';
}
