// Control-side posters of audio and the holding back of commands until
// their audio files exist.
#include "channel/audio_posters.h"

#include <map>
#include <set>

#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"
#include "core/clock.h"
#include "core/encoding.h"
#include "core/file.h"
#include "core/format.h"
#include "core/log.h"
#include "core/setting_list.h"
#include "core/timer.h"
#include "crypto/digest.h"
#include "db/schema.h"
#include "system/registry.h"

// The table of hooks that other parts fill in. Being a function's static, it exists as soon as
// anyone asks for it. A hook left null has a fallback here: the language comes from the settings,
// and commands go out without waiting for speech.
audio_poster_services& audio_poster_services_to_install() {
    static audio_poster_services services;
    return services;
}

namespace {
const audio_poster_services& services() { return audio_poster_services_to_install(); }

// The call object of the leg whose port index is `port`; 0 when none.
int32_t call_of_port(const str& port) {
    // Posters for several ports pass an empty port; that means no call, and so the default
    // languages.
    if (port.empty()) return 0;
    db_table& legs = memory_table(table_id::legs);
    int leg = legs.find(str("id"), port);
    return leg != 0 ? legs.get(leg, str("ref")).to_int() : 0;
}

// An installed service decides alone, also for call 0. Without one the system setting counts, and
// "en" when that is empty.
str call_language(const str& port) {
    if (services().call_language) return services().call_language(call_of_port(port));
    str language;
    ctrl_read_registry(setting_language_audio, language);
    return language.empty() ? str("en") : language;
}

// Tones follow the domain of the call, not the language of its prompts: first the domain's
// "lang_tones", then the system setting, then "en".
str tone_language(const str& port) {
    int32_t call = call_of_port(port);
    if (call != 0) {
        str domain = memory_table(table_id::cobjs).get(call, str("domain"));
        str language = memory_table(table_id::domains).get(domain.to_int(), str("lang_tones"));
        if (!language.empty()) return language;
    }
    str language;
    ctrl_read_registry(setting_language_tones, language);
    return language.empty() ? str("en") : language;
}

// The word's kind letter when it is symbolic ("$" and one more character).
char symbol_kind(const str& word) { return word.length() >= 2 && word.at(0) == '$' ? word.at(1) : 0; }

// The speech file of "$s/<lang>/<text>": language and text out; empty when
// the word has fewer than three parts.
str speech_path(const str& word, str& language, str& text) {
    // Only the first two slashes split the word, because base64 text may contain slashes itself.
    // "$s/en/SGVsbG8=" gives language "en" and text "SGVsbG8="; the file is named by the MD5 of
    // the decoded "Hello".
    int first = word.find_char('/');
    if (first < 0) return str();
    str rest = word.mid(first + 1);
    int second = rest.find_char('/');
    if (second < 0) return str();
    language = rest.substr(0, second);
    text = rest.mid(second + 1);
    return str("audio_%s/synth/%s.wav", format_arg_str(language), format_arg_str(md5_hex(base64_decode(text))));
}

// Paths that post_audio_message has looked at, whether the file was there or not. Nothing is taken
// out again, so the set grows with the number of different names.
std::set<str>& known_audio_files() {
    static std::set<str> files;
    return files;
}

// A finished command waiting for its files, with the timer that ends the wait. The map keeps each
// entry in place while others come and go.
struct held_message {
    str message;
    timeout overdue;
};
std::map<int32_t, held_message>& held_messages() {
    static std::map<int32_t, held_message> held;
    return held;
}
int32_t next_held = 0;

// Both ways out of the wait end here. Whichever comes first, the speech service or the timer,
// erases the entry; the other then finds nothing and returns, so a command is posted once.
void release_held(int32_t held, bool late) {
    auto it = held_messages().find(held);
    if (it == held_messages().end()) return;
    if (late)
        log_message(log_category::app, 4, "Speech files not made in time, playing without them (%d)",
                    format_arg_int(held));
    // Copied out first, since the erase destroys the entry that holds it.
    str message = it->second.message;
    it->second.overdue.clear();
    held_messages().erase(it);
    pbxsrv_post(message);
}

void speech_overdue(int32_t held) { release_held(held, true); }
}  // namespace

str resolve_audio_names(const str& port, const str& audio) {
    str out;
    str language;
    bool language_known = false;
    for (int i = 0;; ++i) {
        str word = audio.field(i, ' ');
        // The first empty field ends the list.
        if (word.empty()) break;
        str path = word;
        switch (symbol_kind(word)) {
        case 'a':
            // The call's language is looked up at the first "$a" word and kept for the rest of the
            // list.
            if (!language_known) {
                language = call_language(port);
                language_known = true;
            }
            path = str("audio_") + language + word.mid(2);
            break;
        case 't':
            path = str("audio_") + tone_language(port) + word.mid(2);
            break;
        case 'm':
            path = str("audio_moh") + word.mid(2);
            break;
        default:
            break;
        }
        if (!out.empty()) out += " ";
        out += path;
    }
    return out;
}

// Needs the list before resolution: the kind letters, which tell what can be made, are gone from
// the resolved one. The message itself must already carry the resolved names, as it is posted
// unchanged.
void post_audio_message(const str& port, const str& audio, const str& message) {
    std::vector<str> missing;
    str language;
    bool language_known = false;
    for (int i = 0;; ++i) {
        str word = audio.field(i, ' ');
        if (word.empty()) break;
        str path, entry;
        switch (symbol_kind(word)) {
        case 'a':
            if (!language_known) {
                language = call_language(port);
                language_known = true;
            }
            path = entry = str("audio_") + language + word.mid(2);
            break;
        case 'm':
            path = entry = str("audio_moh") + word.mid(2);
            break;
        case 's': {
            str speech_language, text;
            path = speech_path(word, speech_language, text);
            // Speech is requested by its text, because the MD5 in the path cannot be turned back
            // into words.
            entry = str("text:%s:%s", format_arg_str(speech_language), format_arg_str(text));
            break;
        }
        // Tones and plain names leave the path empty and are skipped below, so a missing one never
        // holds a command.
        default:
            break;
        }
        // The insert is test and mark in one. The path counts as known from here on even if the
        // file is missing, so a second command naming it does not wait, also while the first is
        // still held.
        if (path.empty() || !known_audio_files().insert(path).second) continue;
        if (!file_exists(path)) missing.push_back(entry);
    }
    if (missing.empty() || !services().load_speech) {
        pbxsrv_post(message);
        return;
    }
    int32_t held = ++next_held;
    // The entry and its timer must be in place before load_speech is called, since speech_made
    // looks the command up by this number and does nothing when it finds none.
    held_message& h = held_messages()[held];
    h.message = message;
    h.overdue.callback(http_thread_queue, ms_to_ns(speech_wait_ms), callback_argument(speech_overdue, held));
    services().load_speech(missing, held);
}

void speech_made(int32_t held) { release_held(held, false); }

int32_t held_audio_messages() { return static_cast<int32_t>(held_messages().size()); }

void log_play(const str& resolved, bool cache) {
    if (resolved.empty()) return;
    log_message(log_category::app, 8, "Play %s, caching %s", format_arg_str(resolved),
                format_arg_str(str(cache ? "true" : "false")));
}

void post_set_playfile(const str& port, const str& audio, bool cache, bool loop, const str& speed) {
    str resolved = resolve_audio_names(port, audio);
    log_play(resolved, cache);
    msg_writer w;
    w.open(srv_command::soap_set_playfile);
    w.text(msg_tag::port, port);
    w.flag(msg_tag::loop, loop);
    w.flag(msg_tag::option, cache);
    w.text(msg_tag::play_list, resolved);
    if (!speed.empty()) w.text(msg_tag::speed, speed);
    w.text(msg_tag::report_end, "true");
    // The message carries the resolved list, while the file check gets the original one.
    post_audio_message(port, audio, w.take());
}

void post_set_playfile_multi(const std::vector<str>& ports, const str& audio, bool cache, bool loop,
                             bool report_end) {
    str resolved = resolve_audio_names(str(), audio);
    log_play(resolved, cache);
    msg_writer w;
    w.open(srv_command::soap_set_playfile);
    // One command serves all the ports, with the port tag repeated for each.
    for (const str& port : ports) w.text(msg_tag::port, port);
    w.flag(msg_tag::loop, loop);
    w.flag(msg_tag::option, cache);
    w.text(msg_tag::play_list, resolved);
    w.flag(msg_tag::report_end, report_end);
    post_audio_message(str(), audio, w.take());
}

void post_set_mohfile(const str& port, const str& source, const str& position, int32_t gain, int32_t step) {
    str file = source;
    // "file:x.wav" becomes "$m/x.wav" and then "audio_moh/x.wav". A name with a slash or a leading
    // "$" loses only the "file:". Any other source goes to the resolver as it came.
    if (source.field(0, ':') == "file") {
        file = source.mid(source.find_char(':') + 1);
        if (!file.empty() && file.at(0) != '$' && !file.contains_char('/')) file = str("$m/") + file;
    }
    msg_writer w;
    w.open(srv_command::soap_set_mohfile);
    w.text(msg_tag::port, port);
    w.text(msg_tag::moh_file, resolve_audio_names(port, file));
    w.number(msg_tag::gain_target, gain);
    w.number(msg_tag::gain_step, step);
    w.text(msg_tag::stream, position);
    pbxsrv_post(w.take());
}

void post_set_playback_speed(const str& port, int32_t speed) {
    msg_writer w;
    w.open(srv_command::soap_set_playback_speed);
    w.text(msg_tag::port, port);
    w.number(msg_tag::speed, speed);
    pbxsrv_post(w.take());
}

void post_conference_announcement(const str& port, const str& conference, const str& audio) {
    msg_writer w;
    w.open(srv_command::soap_play_conference_annoucement);
    w.text(msg_tag::conference, conference);
    // The port only picks the language here; the command itself names the conference and not the
    // port.
    w.text(msg_tag::audio_file, resolve_audio_names(port, audio));
    post_audio_message(port, audio, w.take());
}

void post_audio_flush(const str& path) {
    msg_writer w;
    w.open(srv_command::soap_audio_flush);
    w.text(msg_tag::file, path);
    pbxsrv_post(w.take());
}

void post_delete_file(int32_t, const str& path, bool cache_only) {
    msg_writer w;
    w.open(srv_command::soap_delete_file);
    w.text(msg_tag::audio_file, path);
    w.flag(msg_tag::option, cache_only);
    pbxsrv_post(w.take());
}
