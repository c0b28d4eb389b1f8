// Script work done for a value that an administrator below the super
// administrator may have set (system/target_settings.h): the ACME script
// while "acme_url" is such a value.  Every HTTP request such work makes is
// guarded (net/webclient.h: it reaches no address of net/refused_peers.h),
// whatever URL the script took it from (the setting, or an answer of the
// service it names), and the work stays guarded in the callbacks it leaves
// behind: the HTTP answers' and the timers' (script/natives/http_natives.h,
// script/natives/timer_natives.h).
//
// Control half, the script engine's thread.
#pragma once

// Whether the script work running now is guarded.
bool js_work_is_guarded();

// Marks the work within its lifetime guarded or not, and restores the mark
// it found.
class js_guarded_work {
public:
    explicit js_guarded_work(bool guarded);
    ~js_guarded_work();
    js_guarded_work(const js_guarded_work&) = delete;
    js_guarded_work& operator=(const js_guarded_work&) = delete;

private:
    bool outer;
};
