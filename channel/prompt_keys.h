// A prompt file whose words tell the caller which keys to press ("press
// 0"), with those keys in the order said.  A menu keeps a table of these
// beside its key handling, which takes its keys from the table and plays
// the file from it; the prompt set's test holds each file's words to the
// keys.  A file that names several keys is a row for each, in the order
// said.  Header only; constant.
#pragma once

struct prompt_keys {
    // The prompt word as played ("$a/aa_resume_call.wav").
    const char* prompt;
    const char* keys;
};

// The one key of the row, as a menu's switch names it.
constexpr char prompt_key(const prompt_keys& row) { return row.keys[0]; }
// Whether the key pressed is the one key of the row.
constexpr bool prompt_key_is(char key, const prompt_keys& row) {
    return row.keys[0] == key && row.keys[1] == '\0';
}
