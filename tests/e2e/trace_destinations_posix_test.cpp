// Where a trace may point on a POSIX system, and what the call does then: it
// gives its answer within its time-out whatever the destination, the host
// process lives on, and only a regular file (or standard error that cannot
// block) gets the line.
#include "e2e/agent_fixture.h"
#include "e2e/trace_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace zephran_test {
namespace {

// The call's own bound, and the margin a loaded machine may add to it.
constexpr long long kBoundMs = 3000 + 1000;
// After this the call counts as stuck, and the case unblocks it.
constexpr auto kStuck = std::chrono::milliseconds(6000);
// Also the size of the answer buffer in Call. The trace writes an octet as two digits with a blank
// between octets, so the answer alone takes 4,415 characters and the line is longer than 4 KiB.
constexpr std::size_t kLargeAnswer = 1472;

// Takes the descriptor by reference and sets it to -1, so a second pass over the same variable
// does nothing.
void CloseIfOpen(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Octets waiting in a pipe, a socket or a terminal's queue.
int Queued(int fd) {
    // A failed ioctl gives -1, which cannot be mistaken for an empty queue.
    int n = -1;
    return ::ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

// Reads whatever waits, without blocking.
std::string Drain(int fd) {
    // The flags belong to the open file description, which duplicated descriptors share, so they
    // are put back before returning.
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    std::string got;
    char chunk[4096];
    // Ends at end of file (0) as well as when nothing waits (-1), so an empty result covers both.
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
        got.append(chunk, static_cast<std::size_t>(n));
    ::fcntl(fd, F_SETFL, flags);
    return got;
}

// Takes `count` octets out, or fewer when fewer wait.
void ReadSome(int fd, std::size_t count) {
    std::string chunk(count, '\0');
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    EXPECT_GT(::read(fd, chunk.data(), count), 0);
    ::fcntl(fd, F_SETFL, flags);
}

// A file that does not exist gives an empty text, which then fails the check for exactly one line.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes into `fd` (made non-blocking for this) until it takes no more.
void Fill(int fd) {
    // Non-blocking mode only lasts for the filling. The traced call must meet the descriptor in
    // its former, blocking mode, or the full pipe could not hold it up.
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const std::string chunk(512, 'f');
    while (::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    // A pipe takes a small write whole or not at all, so 512 octets may be refused while fewer
    // would fit. The sizes 256, 128 and so on down to 1 use up what is left.
    for (std::size_t n = 256; n > 0; n /= 2)
        while (::write(fd, chunk.data(), n) > 0) {
        }
    ::fcntl(fd, F_SETFL, flags);
}

// What one traced call did.
struct Outcome {
    // Neither 0 nor 1, so a result that was never assigned does not look like an answer of the
    // export.
    int result = -1;
    long long ms = 0;
    bool stuck = false;
    int stderr_flags_before = 0;
    int stderr_flags_after = 0;
    bool signal_pending = false; // SIGPIPE or SIGXFSZ after the call, on its thread
    bool mask_kept = false;      // SIGPIPE and SIGXFSZ as blocked as before
};

// Each case runs one GetSysDescr through Call, which swaps standard error, sets the trace
// variable, and measures the call on a thread of its own. Descriptors handed to Keep and files
// under `folder_` are cleaned up by the fixture, even when a test ends early.
class TraceDestinationTest : public AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        agent_.Set(kSysDescrOid, AgentValue::OctetString("Velloc"));
        // mkdtemp replaces the X's in place, so it needs a string it may write to, and the
        // folder's name is known only afterwards.
        std::string pattern = ::testing::TempDir() + "zephran-destinations-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        // Fixed so that the mode check means something: a file created with 0666 would come out as
        // 0644 under this mask, and only an explicit 0600 gives 0600.
        old_umask_ = ::umask(022); // the usual one
    }
    void TearDown() override {
        ::umask(old_umask_);
        for (int& fd : fds_)
            CloseIfOpen(fd);
        std::system(("rm -rf '" + folder_ + "'").c_str());
    }

    // Hands the descriptor over to the fixture and returns it, so it can wrap an open call. A
    // failed open may be passed in as well, since CloseIfOpen skips negative numbers.
    int Keep(int fd) {
        fds_.push_back(fd);
        return fd;
    }

    std::string In(const std::string& name) const { return folder_ + "/" + name; }

    // One GetSysDescr traced to `destination`, with standard error on
    // `stderr_fd` (when not -1) for the call. A call that is stuck past
    // kStuck is let go by `unblock`.
    Outcome Call(const std::string& destination, int stderr_fd, bool large,
                 const std::function<void()>& unblock) {
        AnswerScript script;
        if (large)
            script.answer_size = kLargeAnswer;
        // Set for every call, so a case with a small answer does not inherit the large one of the
        // case before.
        agent_.SetScript(script);
        Outcome out;
        int saved = -1;
        if (stderr_fd >= 0) {
            // Text still buffered for the real standard error must leave before descriptor 2
            // changes, or it would land in the destination under test.
            std::fflush(stderr);
            saved = ::dup(2);
            ::dup2(stderr_fd, 2);
        }
        // Read after the swap, and again before the old descriptor returns, so both values
        // describe the destination and not the test's own standard error.
        out.stderr_flags_before = ::fcntl(2, F_GETFL);
        {
            // The variable is set before the worker starts and goes away after the join, so the
            // environment does not change while the call may read it.
            ScopedEnvironmentVariable on("ZEPHRAN_TRACE", destination);
            std::promise<void> done;
            std::future<void> finished = done.get_future();
            // A thread of its own lets the test give up waiting after kStuck. SIGPIPE and SIGXFSZ
            // raised by a write go to the writing thread, so mask and pending signals have to be
            // read here too.
            std::thread worker([&] {
                sigset_t before;
                sigset_t after;
                pthread_sigmask(SIG_SETMASK, nullptr, &before);
                std::vector<char> buffer(kLargeAnswer);
                short length = 0;
                const Clock::time_point start = Clock::now();
                out.result = GetSysDescr(Address(), static_cast<unsigned short>(buffer.size()),
                                         buffer.data(), &length);
                out.ms = ElapsedMs(start);
                pthread_sigmask(SIG_SETMASK, nullptr, &after);
                sigset_t pending;
                // A signal raised while blocked stays pending and strikes once it is unblocked;
                // the default action of SIGPIPE ends the process. That is why the pending set is
                // checked along with the mask.
                sigpending(&pending);
                out.signal_pending =
                    sigismember(&pending, SIGPIPE) == 1 || sigismember(&pending, SIGXFSZ) == 1;
                out.mask_kept = sigismember(&before, SIGPIPE) == sigismember(&after, SIGPIPE) &&
                                sigismember(&before, SIGXFSZ) == sigismember(&after, SIGXFSZ);
                // Comes last, so a ready future means that the other results are filled in.
                done.set_value();
            });
            if (finished.wait_for(kStuck) != std::future_status::ready) {
                // Written only by the waiting thread; the worker does not touch this member.
                // `unblock` must really release the call, because the join below waits without a
                // limit.
                out.stuck = true;
                unblock();
            }
            worker.join();
        }
        out.stderr_flags_after = ::fcntl(2, F_GETFL);
        if (saved >= 0) {
            ::dup2(saved, 2);
            ::close(saved);
        }
        return out;
    }

    std::string folder_;
    mode_t old_umask_ = 022;
    std::vector<int> fds_;
};

// The functions of a case run in the order prepare, stderr_fd, then unblock if the call is stuck,
// then written. They pass descriptors and counts to each other through the variables of the test
// they capture, so the order matters.
struct Destination {
    const char* what;
    bool large;                                  // a 1,472-octet answer
    std::function<std::string()> prepare;        // the setting's value
    std::function<int()> stderr_fd;              // -1: standard error as it is
    std::function<void()> unblock;               // lets a stuck call go
    std::function<void(const Outcome&)> written; // what reached the destination
};

TEST_F(TraceDestinationTest, EveryDestinationLeavesTheCallItsAnswerAndTheHostAlive) {
    const auto none = [] { return -1; };
    const auto nothing = [] {};
    const auto unchecked = [](const Outcome&) {};
    int pipe_fds[2] = {-1, -1};
    int fifo_reader = -1;
    int pty_master = -1;
    int pty_slave = -1;
    int sockets[2] = {-1, -1};
    int queued_before = 0;
    rlimit size_limit{};
    TraceFile stderr_file("stderr-" + agent_.Address());
    int stderr_file_fd = -1;

    const auto a_line = [](const std::string& text) {
        // Exactly one newline: no missing line, no second one.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_NE(text.find(" get 1.3.6.1.2.1.1.1.0 request=30 26 02 01 00 04 06 ** ** "),
                  std::string::npos)
            << text;
        // The same octets in hex spell the community, which the request line above shows as
        // asterisks.
        EXPECT_EQ(text.find("74 61 76 65 72 6e"), std::string::npos) << text;
    };
    // With the read end closed at once, a write to the pipe fails and raises SIGPIPE. Otherwise
    // both ends are kept until the case is over.
    const auto new_pipe = [&](bool reader_gone) {
        EXPECT_EQ(::pipe(pipe_fds), 0);
        if (reader_gone)
            ::close(pipe_fds[0]);
        else
            Keep(pipe_fds[0]);
        return Keep(pipe_fds[1]);
    };

    // A pseudo-terminal in raw mode (the line arrives as written); its
    // slave side is standard error.
    const auto new_terminal = [&] {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
        // Access has to be granted and the lock released before the slave side can be opened.
        pty_master = Keep(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        EXPECT_GE(pty_master, 0);
        ::grantpt(pty_master);
        ::unlockpt(pty_master);
        pty_slave = Keep(::open(::ptsname(pty_master), O_RDWR | O_NOCTTY | O_CLOEXEC));
        // In the usual mode a terminal may send a carriage return before each newline, and the
        // text read at the master would differ from what was written.
        termios raw{};
        ::tcgetattr(pty_slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(pty_slave, TCSANOW, &raw);
        return pty_slave;
    };

    const Destination cases[] = {
        {"a new regular file", false, [&] { return In("trace.log"); }, none, nothing,
         [&](const Outcome&) {
             a_line(FileText(In("trace.log")));
             struct stat st {};
             ASSERT_EQ(::lstat(In("trace.log").c_str(), &st), 0);
             // The mask 07777 strips the file type from st_mode and leaves the permission bits, so
             // group and others must have none.
             EXPECT_EQ(st.st_mode & 07777, 0600u) << "the trace holds every address and answer";
         }},
        {"- with standard error on a regular file", false, [] { return std::string("-"); },
         [&] {
             stderr_file_fd = Keep(::open(stderr_file.path().c_str(),
                                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
             return stderr_file_fd;
         },
         nothing, [&](const Outcome&) { a_line(stderr_file.Text()); }},
        {"- with standard error on a pipe with room", false, [] { return std::string("-"); },
         [&] { return new_pipe(false); }, nothing,
         [&](const Outcome&) { a_line(Drain(pipe_fds[0])); }},
        {"- with standard error on a pipe whose reader has gone", false,
         [] { return std::string("-"); }, [&] { return new_pipe(true); }, nothing,
         [&](const Outcome& o) {
             EXPECT_FALSE(o.signal_pending) << "a SIGPIPE left for the host";
         }},
        {"- with standard error on a pipe with less than 4 KiB free, a long line", true,
         [] { return std::string("-"); },
         [&] {
             const int w = new_pipe(false);
             Fill(w);
             ReadSome(pipe_fds[0], 2000);
             // Counted after the 2,000 octets were taken out, so a comparison after the call shows
             // even one octet of a line that did not fit.
             queued_before = Queued(pipe_fds[0]);
             return w;
         },
         [&] { Drain(pipe_fds[0]); },
         [&](const Outcome& o) {
             // If the call was stuck, `unblock` has drained the pipe and the count no longer says
             // anything about the line.
             if (!o.stuck) {
                 EXPECT_EQ(Queued(pipe_fds[0]), queued_before) << "a part of a line";
             }
         }},
        {"- with standard error on a full pipe", false, [] { return std::string("-"); },
         [&] {
             const int w = new_pipe(false);
             Fill(w);
             queued_before = Queued(pipe_fds[0]);
             return w;
         },
         [&] { Drain(pipe_fds[0]); },
         [&](const Outcome& o) {
             if (!o.stuck) {
                 EXPECT_EQ(Queued(pipe_fds[0]), queued_before) << "a line into a full pipe";
             }
         }},
        {"- with standard error on a terminal", false, [] { return std::string("-"); },
         [&] { return new_terminal(); }, nothing,
         [&](const Outcome&) { a_line(Drain(pty_master)); }},
        {"- with standard error on a stopped terminal", false, [] { return std::string("-"); },
         [&] {
             const int slave = new_terminal();
             // Output stopped, as after Ctrl-S.
             EXPECT_EQ(::tcflow(slave, TCOOFF), 0);
             return slave;
         },
         [&] { ::tcflow(pty_slave, TCOON); },
         [&](const Outcome&) {
             ::tcflow(pty_slave, TCOON);
             // Output is started again first, so a line held back by the stop would come through
             // and be seen here.
             EXPECT_EQ(Drain(pty_master), "") << "a line into a stopped terminal";
         }},
        {"- with standard error on a socket whose peer has gone", false,
         [] { return std::string("-"); },
         [&] {
             EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
             Keep(sockets[1]);
             ::close(sockets[0]);
             return sockets[1];
         },
         nothing,
         [&](const Outcome& o) {
             EXPECT_FALSE(o.signal_pending) << "a SIGPIPE left for the host";
         }},
        {"- with standard error on a full socket", false, [] { return std::string("-"); },
         [&] {
             EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
             Keep(sockets[0]);
             Keep(sockets[1]);
             // The peer stays open but reads nothing, so a blocking write would wait. This case
             // has no check of its own; the ones common to all cases apply.
             Fill(sockets[1]);
             return sockets[1];
         },
         [&] { Drain(sockets[0]); }, unchecked},
        {"a FIFO without a reader", false,
         [&] {
             EXPECT_EQ(::mkfifo(In("fifo").c_str(), 0600), 0);
             return In("fifo");
         },
         none,
         [&] {
             // The writer's open waits for a reader: be one, then read on.
             fifo_reader = Keep(::open(In("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
         },
         unchecked},
        {"a FIFO with a reader", false,
         [&] {
             EXPECT_EQ(::mkfifo(In("fifo2").c_str(), 0600), 0);
             // Opening a FIFO for reading without O_NONBLOCK would itself wait for a writer. With
             // this reader in place the writer's open succeeds, so the line must be kept out for
             // another reason than a failed open.
             fifo_reader = Keep(::open(In("fifo2").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
             return In("fifo2");
         },
         none, nothing,
         [&](const Outcome&) { EXPECT_EQ(Drain(fifo_reader), "") << "a line into a FIFO"; }},
        {"a folder", false, [&] { return folder_; }, none, nothing, unchecked},
        {"a symbolic link to a regular file", false,
         [&] {
             ::close(Keep(::open(In("target.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)));
             EXPECT_EQ(::symlink(In("target.log").c_str(), In("link.log").c_str()), 0);
             return In("link.log");
         },
         none, nothing,
         [&](const Outcome&) {
             struct stat st {};
             ASSERT_EQ(::stat(In("target.log").c_str(), &st), 0);
             // The target was created empty, so any octet in it came through the link.
             EXPECT_EQ(st.st_size, 0) << "the link was followed";
         }},
        {"a file at the process's size limit", false,
         [&] {
             const int f =
                 Keep(::open(In("limit.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
             EXPECT_EQ(::write(f, std::string(200, 'x').data(), 200), 200);
             EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &size_limit), 0);
             rlimit lower = size_limit;
             // The file already holds 200 octets, twice the limit, so an appended line would fail
             // and raise SIGXFSZ. Only the soft limit is lowered, which lets `written` raise it
             // again; it applies to the whole process until then.
             lower.rlim_cur = 100;
             EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lower), 0);
             return In("limit.log");
         },
         none, nothing,
         [&](const Outcome& o) {
             ::setrlimit(RLIMIT_FSIZE, &size_limit);
             EXPECT_FALSE(o.signal_pending) << "a SIGXFSZ left for the host";
         }},
        {"/dev/full", false, [] { return std::string("/dev/full"); }, none, nothing, unchecked},
        {"a folder that cannot be written to", false,
         [] { return std::string("/sys/zephran-trace.log"); }, none, nothing, unchecked},
        {"a missing folder", false, [&] { return In("missing/trace.log"); }, none, nothing,
         [&](const Outcome&) {
             struct stat st {};
             EXPECT_NE(::stat(In("missing").c_str(), &st), 0);
         }},
    };
    for (const Destination& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string destination = c.prepare();
        const int fd = c.stderr_fd();
        const Outcome o = Call(destination, fd, c.large, c.unblock);
        EXPECT_FALSE(o.stuck) << "the call waited on its trace";
        // The trace may fail in any of these ways, but the call still reports success. The checks
        // in this loop do not end the test, so `written` runs and undoes what its case changed,
        // such as the size limit.
        EXPECT_EQ(o.result, 1);
        EXPECT_LT(o.ms, kBoundMs);
        EXPECT_EQ(o.stderr_flags_after, o.stderr_flags_before) << "standard error's flags changed";
        EXPECT_TRUE(o.mask_kept) << "the thread's signal mask changed";
        c.written(o);
        for (int& k : fds_)
            CloseIfOpen(k);
        fds_.clear();
    }
}

} // namespace
} // namespace zephran_test
