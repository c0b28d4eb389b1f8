/*
 * Decides from the URI's user part alone whether to mask, then rewrites it and any display name
 * with the same ending.
 */
#include "sip/mask_digits.h"

#include "sip/name_addr.h"

namespace {
// All but the last n bytes of the text, then the mask.
str masked(const str& text, int n, const str& mask) {
    // A text shorter than n grows: "+1" with n = 4 becomes "XXXX".
    return text.left(text.length() > n ? text.length() - n : 0) + mask;
}
}  // namespace

str mask_trailing_digits(const str& address, int n) {
    if (n <= 0) return address;
    name_addr value(address);
    str user = value.uri().get_user();
    // With n = 3, "12345" stays and "123456" becomes "123XXX"; a leading "+" waives the length
    // test.
    bool number = user.at(0) == '+' || (user.length() >= n + 3 && user.is_integer());
    if (!number) return address;
    str mask(static_cast<unsigned char>('X'), n);
    str display = value.display_name();
    if (display.right(n) == user.right(n)) value.set_display_name(masked(display, n, mask));
    sip_uri uri = value.uri();
    uri.set_user(masked(user, n, mask));
    value.set_uri(uri);
    return value.to_string();
}
