// Writes that fail whoever runs the test: the tests run as root in CI, where
// no permission stops a write, but a file size limit does.
#pragma once

#include <sys/resource.h>

#include <functional>
#include <string>

namespace kestrane::testsupport {

// Runs `body` in a child process whose files cannot grow beyond `bytes`
// (a write past the limit fails with "File too large" instead of ending the
// process) and returns the text `body` returned. The test's own process keeps
// no limit. A child that did not end normally is a test failure.
std::string WithFileSizeLimit(rlim_t bytes, const std::function<std::string()>& body);

}  // namespace kestrane::testsupport
