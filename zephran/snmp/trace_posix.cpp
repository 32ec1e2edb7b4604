// Writing the trace on POSIX systems. The host process may be anything (a
// print filter, a daemon whose stderr is a pipe to a logger that has gone),
// so a line is written only where the write can neither wait nor raise a
// signal, and otherwise dropped.
#include "snmp/trace.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace zephran {

namespace {

// SIGPIPE (a pipe or socket whose reader has gone) and SIGXFSZ (a file at
// the process's size limit) would end the host: both are blocked for the
// calling thread around a write, and one that the write raised is taken
// back, unless the host already had one waiting.
class SignalsHeldBack {
public:
    SignalsHeldBack() {
        sigemptyset(&held_);
        sigaddset(&held_, SIGPIPE);
        sigaddset(&held_, SIGXFSZ);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        pipe_was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        size_was_pending_ = sigismember(&pending, SIGXFSZ) == 1;
        pthread_sigmask(SIG_BLOCK, &held_, &before_);
    }
    ~SignalsHeldBack() {
        sigset_t raised;
        sigemptyset(&raised);
        if (!pipe_was_pending_)
            sigaddset(&raised, SIGPIPE);
        if (!size_was_pending_)
            sigaddset(&raised, SIGXFSZ);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        const timespec now{0, 0};
        for (const int s : {SIGPIPE, SIGXFSZ}) {
            if (sigismember(&raised, s) == 1 && sigismember(&pending, s) == 1) {
                sigset_t one;
                sigemptyset(&one);
                sigaddset(&one, s);
                while (sigtimedwait(&one, nullptr, &now) < 0 && errno == EINTR) {
                }
            }
        }
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    SignalsHeldBack(const SignalsHeldBack&) = delete;
    SignalsHeldBack& operator=(const SignalsHeldBack&) = delete;

private:
    sigset_t held_;
    sigset_t before_;
    bool pipe_was_pending_ = false;
    bool size_was_pending_ = false;
};

// One write of the whole line; a short one is not continued, since the
// rest would land after another writer's line.
void WriteOnce(int fd, const std::string& line) {
    const SignalsHeldBack held;
    while (write(fd, line.data(), line.size()) < 0 && errno == EINTR) {
    }
}

bool WritableNow(int fd) {
    pollfd p{fd, POLLOUT, 0};
    int n;
    while ((n = poll(&p, 1, 0)) < 0 && errno == EINTR) {
    }
    return n == 1 && (p.revents & POLLOUT) != 0 && (p.revents & (POLLERR | POLLHUP)) == 0;
}

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            close(fd);
    }
};

// Standard error opened afresh without blocking: a file description of
// our own, so the flags of the host's descriptor stay as they are. -1 (and
// errno) where that cannot be done.
int OpenStandardErrorAgain() {
    return open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// A pipe or FIFO as standard error: a line goes out only whole, in one
// write that cannot wait; where standard error cannot be opened afresh, the
// room left decides.
void WriteToPipe(const std::string& line) {
    if (line.size() > PIPE_BUF)
        return; // would not go out in one piece
    Descriptor own;
    own.fd = OpenStandardErrorAgain();
    if (own.fd >= 0) {
        struct stat st {};
        if (fstat(own.fd, &st) == 0 && S_ISFIFO(st.st_mode))
            WriteOnce(own.fd, line);
        return;
    }
    if (errno == ENXIO)
        return; // nobody reads
    int queued = 0;
    const int capacity = fcntl(STDERR_FILENO, F_GETPIPE_SZ);
    if (capacity < 0 || ioctl(STDERR_FILENO, FIONREAD, &queued) != 0 || queued < 0 ||
        static_cast<std::size_t>(capacity - queued) < line.size() || !WritableNow(STDERR_FILENO))
        return;
    WriteOnce(STDERR_FILENO, line);
}

// A terminal (stopped by Ctrl-S, or a pseudo-terminal nobody reads) takes
// what it can at once and no more; another character device (/dev/null)
// is written when it says it can be.
void WriteToCharacterDevice(const std::string& line) {
    Descriptor own;
    if (isatty(STDERR_FILENO) == 1)
        own.fd = OpenStandardErrorAgain();
    const int fd = own.fd >= 0 ? own.fd : STDERR_FILENO;
    if (WritableNow(fd))
        WriteOnce(fd, line);
}

} // namespace

void AppendTraceToStandardError(const std::string& line) noexcept {
    // Not open for writing (closed, or a read end): not the host's error
    // stream, whatever it is.
    const int access = fcntl(STDERR_FILENO, F_GETFL);
    struct stat st {};
    if (access < 0 || ((access & O_ACCMODE) != O_WRONLY && (access & O_ACCMODE) != O_RDWR) ||
        fstat(STDERR_FILENO, &st) != 0)
        return;
    if (S_ISREG(st.st_mode)) {
        WriteOnce(STDERR_FILENO, line);
    } else if (S_ISFIFO(st.st_mode)) {
        WriteToPipe(line);
    } else if (S_ISSOCK(st.st_mode)) {
        if (WritableNow(STDERR_FILENO))
            while (send(STDERR_FILENO, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0 &&
                   errno == EINTR) {
            }
    } else if (S_ISCHR(st.st_mode)) {
        WriteToCharacterDevice(line);
    }
}

// A regular file only: a FIFO's open would wait for a reader, a device may
// be anything, a final symbolic link may point where the caller never
// meant. Looked at before the open, so that no device is opened at all, and
// checked again after it, since the path may change in between.
void AppendTraceToFile(const char* path, const std::string& line) noexcept {
    struct stat st {};
    if (lstat(path, &st) == 0 && !S_ISREG(st.st_mode))
        return;
    Descriptor file;
    file.fd = open(
        path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (file.fd < 0 || fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return;
    WriteOnce(file.fd, line);
}

} // namespace zephran
