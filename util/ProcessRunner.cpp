#include "util/ProcessRunner.h"

#include <cctype>

#include "util/ChildProcess.h"

namespace kestrane::util {

bool IsLibpqSetting(const char* nameAndValue) {
    // PG_BINDIR and the like (an underscore after PG) are not the library's.
    return nameAndValue[0] == 'P' && nameAndValue[1] == 'G' &&
           std::isupper(static_cast<unsigned char>(nameAndValue[2])) != 0;
}

ProcessOutcome RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                          const ProcessOptions& options) {
    ChildProcess child;
    if (!child.Start(program, arguments, options)) return child.Outcome();
    return child.Wait();
}

}  // namespace kestrane::util
