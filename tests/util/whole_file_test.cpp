// Replacing a whole file: the new content in one step, the old file's
// permissions and links kept, and on any failure the old file as it was with
// nothing left beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempDir.h"
#include "util/WholeFile.h"

namespace kestrane::util {
namespace {

namespace fs = std::filesystem;

using testsupport::ReadBytes;
using testsupport::WriteBytes;

constexpr const char* kOld = "the old content, longer than the new one\n";
constexpr const char* kNew = "-- new\r\n";

// A fresh folder per test; the helpers are public for the cases' set-up
// functions.
class WholeFileTest : public ::testing::Test {
  public:
    const fs::path& Dir() const { return m_dir.Path(); }
    // Every name below the folder, links not followed, sorted: what a run left.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(Dir())) {
            names.push_back(entry.path().lexically_relative(Dir()).string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // Every link below the folder with where it points, "name -> to".
    std::vector<std::string> Links() const {
        std::vector<std::string> links;
        for (const std::string& name : Names()) {
            if (fs::is_symlink(Dir() / name))
                links.push_back(name + " -> " + fs::read_symlink(Dir() / name).string());
        }
        return links;
    }
    mode_t Mode(const std::string& name) const {
        struct stat info {};
        EXPECT_EQ(::lstat((Dir() / name).c_str(), &info), 0) << name;
        return info.st_mode & 07777;
    }
    // Empties the folder for the next case.
    void Clear() const {
        for (const auto& entry : fs::directory_iterator(Dir())) fs::remove_all(entry.path());
    }
    void Old(const std::string& name, mode_t mode) const {
        WriteBytes(Dir() / name, kOld);
        ASSERT_EQ(::chmod((Dir() / name).c_str(), mode), 0);
    }
    void Link(const std::string& name, const std::string& to) const { fs::create_symlink(to, Dir() / name); }

  protected:
    // New files get 0666 less this mask.
    void SetUp() override { m_umask = ::umask(022); }
    void TearDown() override { ::umask(m_umask); }

  private:
    testsupport::TempDir m_dir{"wholefile"};
    mode_t m_umask = 0;
};

struct ReplaceCase {
    const char* what;
    std::function<void(WholeFileTest&)> setUp;
    const char* path;     // the name written
    const char* written;  // the regular file that holds the new content
    mode_t mode;          // its permissions afterwards
    std::vector<std::string> names;
};

TEST_F(WholeFileTest, ReplacesTheContentKeepingPermissionsAndLinks) {
    const auto oldFile = [](const char* name, mode_t mode) {
        return [=](WholeFileTest& t) { t.Old(name, mode); };
    };
    const std::vector<ReplaceCase> cases = {
        {"a new file", [](WholeFileTest&) {}, "new.sql", "new.sql", 0644, {"new.sql"}},
        // The file mode mask would make 0666 a 0644: the old permissions win.
        {"an existing file", oldFile("old.sql", 0666), "old.sql", "old.sql", 0666, {"old.sql"}},
        {"a private file", oldFile("old.sql", 0600), "old.sql", "old.sql", 0600, {"old.sql"}},
        {"a link beside its file",
         [](WholeFileTest& t) {
             t.Old("real.sql", 0640);
             t.Link("link.sql", "real.sql");
         },
         "link.sql",
         "real.sql",
         0640,
         {"link.sql", "real.sql"}},
        {"a chain of links into another folder",
         [](WholeFileTest& t) {
             fs::create_directory(t.Dir() / "sub");
             t.Old("sub/real.sql", 0604);
             t.Link("first.sql", (t.Dir() / "second.sql").string());
             t.Link("second.sql", "sub/real.sql");
         },
         "first.sql",
         "sub/real.sql",
         0604,
         {"first.sql", "second.sql", "sub", "sub/real.sql"}},
        {"a link to a file not there yet",
         [](WholeFileTest& t) { t.Link("link.sql", "later.sql"); },
         "link.sql",
         "later.sql",
         0644,
         {"later.sql", "link.sql"}},
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.what);
        Clear();
        c.setUp(*this);
        const std::vector<std::string> links = Links();

        std::string why;
        ASSERT_TRUE(ReplaceWholeFile((Dir() / c.path).string(), kNew, why)) << why;
        EXPECT_EQ(ReadBytes(Dir() / c.written), kNew);
        EXPECT_FALSE(fs::is_symlink(Dir() / c.written));
        EXPECT_EQ(Mode(c.written), c.mode);
        EXPECT_EQ(Names(), c.names);
        EXPECT_EQ(Links(), links);
    }
}

struct FailureCase {
    const char* what;
    std::function<void(WholeFileTest&)> setUp;
    const char* path;
    const char* why;
};

TEST_F(WholeFileTest, AFailedReplacementLeavesTheOldFileAndNothingBesideIt) {
    // New content the size limit cuts short.
    const std::string large(8192, 'x');
    const std::vector<FailureCase> cases = {
        {"the file reaches its size limit", [](WholeFileTest& t) { t.Old("old.sql", 0640); }, "old.sql",
         "File too large"},
        {"the file a link points to reaches its size limit",
         [](WholeFileTest& t) {
             t.Old("real.sql", 0640);
             t.Link("link.sql", "real.sql");
         },
         "link.sql", "File too large"},
        {"a folder of that name", [](WholeFileTest& t) { fs::create_directory(t.Dir() / "old.sql"); },
         "old.sql", "Is a directory"},
        {"a link to a folder",
         [](WholeFileTest& t) {
             fs::create_directory(t.Dir() / "sub");
             t.Link("link.sql", "sub");
         },
         "link.sql", "Is a directory"},
        {"a folder that does not exist", [](WholeFileTest&) {}, "missing/new.sql",
         "No such file or directory"},
        {"a loop of links",
         [](WholeFileTest& t) {
             t.Link("a.sql", "b.sql");
             t.Link("b.sql", "a.sql");
         },
         "a.sql", "Too many levels of symbolic links"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        Clear();
        c.setUp(*this);
        const std::vector<std::string> names = Names();
        const std::vector<std::string> links = Links();
        // The content of every file that is not a link or a folder.
        const auto contents = [&] {
            std::vector<std::string> bytes;
            for (const std::string& name : names) {
                if (fs::is_regular_file(fs::symlink_status(Dir() / name)))
                    bytes.push_back(ReadBytes(Dir() / name));
            }
            return bytes;
        };
        const std::vector<std::string> before = contents();

        const std::string path = (Dir() / c.path).string();
        const std::string said = testsupport::WithFileSizeLimit(4096, [&] {
            std::string why;
            return ReplaceWholeFile(path, large, why) ? std::string("replaced") : why;
        });
        EXPECT_EQ(said, c.why);
        EXPECT_EQ(Names(), names);
        EXPECT_EQ(Links(), links);
        EXPECT_EQ(contents(), before);
    }
}

// A program that writes the new file by name, as the dump program does: what
// it wrote takes the old file's place only on Commit, with its permissions.
TEST_F(WholeFileTest, AReplacementFilledByNameIsRemovedUnlessCommitted) {
    Old("backup.dump", 0640);
    const std::string target = (Dir() / "backup.dump").string();
    const auto fill = [](const std::string& path) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(WriteAll(fd, kNew));
        ASSERT_EQ(::close(fd), 0);
    };
    std::string why;
    {
        FileReplacement abandoned;
        ASSERT_TRUE(abandoned.Begin(target, why)) << why;
        fill(abandoned.TemporaryPath());
        EXPECT_EQ(Names(), (std::vector<std::string>{fs::path(abandoned.TemporaryPath()).filename().string(),
                                                     "backup.dump"}));
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"backup.dump"});
    EXPECT_EQ(ReadBytes(target), kOld);

    FileReplacement replacement;
    ASSERT_TRUE(replacement.Begin(target, why)) << why;
    fill(replacement.TemporaryPath());
    std::string unflushed;
    ASSERT_TRUE(replacement.Commit(why, &unflushed)) << why;
    EXPECT_EQ(unflushed, "");
    EXPECT_EQ(ReadBytes(target), kNew);
    EXPECT_EQ(Mode("backup.dump"), 0640u);
    EXPECT_EQ(Names(), std::vector<std::string>{"backup.dump"});
}

}  // namespace
}  // namespace kestrane::util
