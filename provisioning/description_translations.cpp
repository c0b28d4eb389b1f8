/*
 * Looks up translations through two functions installed at start-up into one shared struct. Every
 * lookup ends in translated_text, so without an installed translate_text the text is empty, which
 * translated_name turns into the item itself.
 */
#include "provisioning/description_translations.h"

namespace {
description_translation_services services;
}  // namespace

description_translation_services& description_translation_services_to_install() { return services; }

str translated_text(const str& page, const str& item, const str& language) {
    return services.translate_text ? services.translate_text(page, item, language) : str();
}

str translated_file_text(const str& file, const str& item, const str& language) {
    if (!services.strip_file_extension) return str();
    return translated_text(services.strip_file_extension(file), item, language);
}

str translated_name(const str& page, const str& item, const str& language) {
    str text = translated_text(page, item, language);
    return text.empty() ? item : text;
}
