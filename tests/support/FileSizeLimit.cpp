/*
 * Forks a child that lowers its own file size limit, runs the body there and sends the returned
 * text back through a pipe.
 */
#include "tests/support/FileSizeLimit.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "util/Fd.h"

namespace kestrane::testsupport {

std::string WithFileSizeLimit(rlim_t bytes, const std::function<std::string()>& body) {
    int ends[2];
    if (::pipe(ends) != 0) {
        ADD_FAILURE() << "pipe: " << kestrane::util::ErrorText(errno);
        return {};
    }
    kestrane::util::Fd readEnd(ends[0]);
    kestrane::util::Fd writeEnd(ends[1]);
    const pid_t pid = ::fork();
    if (pid == 0) {
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        // Only the soft limit changes; the hard one stays as getrlimit gave it.
        limit.rlim_cur = bytes;
        std::signal(SIGXFSZ, SIG_IGN);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(1);
        const std::string said = body();
        ::_exit(kestrane::util::WriteAll(writeEnd.Get(), said) ? 0 : 1);
    }
    // While the parent holds a write end, the read below never sees the end of the pipe.
    writeEnd.Reset();
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << kestrane::util::ErrorText(errno);
        return {};
    }
    // Read before waiting: a child with more text than the pipe holds blocks until someone reads.
    std::string said;
    (void)kestrane::util::ReadAll(readEnd.Get(), said);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended with status " << status;
    return said;
}

}  // namespace kestrane::testsupport
