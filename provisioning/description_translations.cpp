#include "provisioning/description_translations.h"

namespace {
description_translation_services services;
}  // namespace

description_translation_services& description_translation_services_to_install() { return services; }

str translated_name(const str& page, const str& item, const str& language) {
    str text = services.translate_text ? services.translate_text(page, item, language) : str();
    return text.empty() ? item : text;
}
