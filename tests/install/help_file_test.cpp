// Help Topic's help file: beside the program first (the build tree), then in
// the installed data directory (bin/../share/kestrane), else the path beside
// the program for the viewer to report.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/HelpFile.h"
#include "tests/support/TempDir.h"

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WriteBytes;

enum class Beside { Nothing, HelpFile, Folder };

TEST(HelpFile, BesideTheProgramFirstThenTheInstalledDataDirectory) {
    struct Case {
        const char* name;
        Beside beside;
        bool installed;
        const char* expected;  // below the prefix
    };
    const Case cases[] = {
        {"build tree: beside the program", Beside::HelpFile, false, "bin/help.html"},
        {"installed: the data directory", Beside::Nothing, true, "share/kestrane/help.html"},
        {"both: the one beside the program", Beside::HelpFile, true, "bin/help.html"},
        {"a folder beside is no help file", Beside::Folder, true, "share/kestrane/help.html"},
        {"neither: beside the program, for the viewer to report", Beside::Nothing, false, "bin/help.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir prefix("help");
        const fs::path bin = prefix.Path() / "bin";
        const fs::path data = prefix.Path() / "share" / "kestrane";
        fs::create_directories(bin);
        WriteBytes(bin / "kestrane", "");
        if (c.beside == Beside::HelpFile) WriteBytes(bin / "help.html", "<html></html>");
        if (c.beside == Beside::Folder) fs::create_directories(bin / "help.html");
        if (c.installed) {
            fs::create_directories(data);
            WriteBytes(data / "help.html", "<html></html>");
        }
        EXPECT_EQ(kestrane::HelpFilePath(bin / "kestrane"), prefix.Path() / c.expected);
    }
}

}  // namespace
}  // namespace kestrane
