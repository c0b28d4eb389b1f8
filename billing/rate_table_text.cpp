#include "billing/rate_table_text.h"

namespace {

// One pass over the text; `at` is the next byte.
class record_reader {
public:
    explicit record_reader(std::string_view text) : text_(text) {}

    bool done() const { return at_ >= text_.size(); }

    // Reads the record that starts at `at`; false for a comment.
    bool next(rate_record& record) {
        for (str& field : record) field.clear();
        skip_carriage_returns();
        if (!done() && text_[at_] == '#') {
            while (!done() && text_[at_++] != '\n') {
            }
            return false;
        }
        int field = 0;
        for (;;) {
            std::string field_text;
            bool record_end = read_field(field_text);
            if (field < rate_record_fields) record[field] = str(field_text.data(), static_cast<int>(field_text.size()));
            ++field;
            if (record_end) return true;
        }
    }

private:
    // Carriage returns are removed from the record, so one before '#' still
    // makes a comment.
    void skip_carriage_returns() {
        while (!done() && text_[at_] == '\r') ++at_;
    }

    // Reads one field and its separator; true when the record ended.
    bool read_field(std::string& out) {
        bool quoted = !done() && text_[at_] == '"';
        if (quoted) {
            ++at_;
            while (!done()) {
                char c = text_[at_++];
                if (c == '"') {
                    if (!done() && text_[at_] == '"') {
                        out += '"';
                        ++at_;
                        continue;
                    }
                    break;
                }
                if (c != '\r' && c != '\n') out += c;
            }
        }
        while (!done()) {
            char c = text_[at_++];
            if (c == ',') return false;
            if (c == '\n') return true;
            if (c != '\r' && !quoted) out += c;
        }
        return true;
    }

    std::string_view text_;
    size_t at_ = 0;
};

}  // namespace

int read_rate_records(const str& text, const std::function<void(const rate_record&)>& take) {
    record_reader reader(text.view());
    rate_record record;
    int count = 0;
    while (!reader.done()) {
        if (!reader.next(record)) continue;
        take(record);
        ++count;
    }
    return count;
}
