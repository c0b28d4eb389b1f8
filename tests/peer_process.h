// A peer program that a test starts (a name server, a phone, a web server):
// started with fork and exec, its output in a log file of the test's
// directory, stopped with SIGTERM by its pid and waited for.  Shared by the
// test folders, so everything is inline.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

// `start` takes the program (looked up on PATH) and its arguments; the
// output goes to the file named by `log`.
class peer_process {
public:
    peer_process() = default;
    peer_process(const peer_process&) = delete;
    peer_process& operator=(const peer_process&) = delete;
    ~peer_process() { stop(); }

    bool start(const std::vector<std::string>& argv, const std::string& log) {
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        return true;
    }
    // True while the process runs.
    bool running() {
        if (pid_ <= 0) return false;
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }
    // Sends the signal (SIGSTOP holds the process, SIGCONT lets it go on).
    void signal(int number) {
        if (pid_ > 0) kill(pid_, number);
    }
    // Asks the process to end (SIGTERM) without waiting for it.
    void terminate() {
        if (pid_ > 0) kill(pid_, SIGTERM);
    }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};
