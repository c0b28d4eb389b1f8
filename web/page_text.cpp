// Stand-in for the web interface's translations.
#include "web/page_text.h"

str translate_text(const str&, const str&, const str&) { return str(); }

str strip_file_extension(const str& name) {
    int dot = name.find_last(str("."));
    return dot < 0 ? name : name.left(dot);
}
