// The translations that the ring-tone and dial-plan lists show beside each
// name and that the function keys take their labels from: the dictionary belongs to the web interface above this folder, which
// installs its lookup at start-up.  Until then every name shows as itself.
#pragma once

#include "core/str.h"

struct description_translation_services {
    // The item's translation in the dictionary page for the language; empty
    // when there is none.
    str (*translate_text)(const str& page, const str& item, const str& language) = nullptr;
    // The dictionary page of a file name (the name without its extension).
    str (*strip_file_extension)(const str& name) = nullptr;
};
description_translation_services& description_translation_services_to_install();

// The translation of `item`; empty when there is none.
str translated_text(const str& page, const str& item, const str& language);
// The translation of `item` in the page of a file name ("phone.cfg" is in
// the page "phone"); empty when there is none.
str translated_file_text(const str& file, const str& item, const str& language);
// The translation of `item`, or the item itself when there is none.
str translated_name(const str& page, const str& item, const str& language);
