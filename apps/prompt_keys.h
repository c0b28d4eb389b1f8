// A prompt file whose words tell the caller which keys to press ("press
// 0"), with those keys in the order said.  A menu keeps a table of these
// beside its key handling, which takes its keys from the table and plays
// the file from it; the prompt set's test holds each file's words to the
// keys.  Header only; constant.
#pragma once

struct prompt_keys {
    // The prompt word as played ("$a/aa_resume_call.wav").
    const char* prompt;
    const char* keys;
};
