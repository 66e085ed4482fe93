/*
 * Builds two candidate paths for help.html from the program's own path and probes them on disk in
 * turn.
 */
#include "app/HelpFile.h"

#include "services/BuildInfo.h"

namespace kestrane {

std::filesystem::path HelpFilePath(const std::filesystem::path& program) {
    constexpr const char* kHelpFile = "help.html";
    const std::filesystem::path folder = program.parent_path();
    std::filesystem::path beside = folder / kHelpFile;
    std::filesystem::path installed = (folder / kDataDirFromProgramDir / kHelpFile).lexically_normal();
    // With this argument a failed probe counts as false instead of throwing, so the next candidate
    // is tried.
    std::error_code error;
    if (std::filesystem::is_regular_file(beside, error)) return beside;
    if (std::filesystem::is_regular_file(installed, error)) return installed;
    return beside;
}

}  // namespace kestrane
