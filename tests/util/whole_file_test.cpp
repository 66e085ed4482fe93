// Replacing a whole file: the new content in one step, the old file's
// permissions and links kept, and on any failure the old file as it was with
// nothing left beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// Who may have planted a link decides whether it is followed: only a link of
// the user running the program or of root, and in a world-writable sticky
// folder only one of the folder's owner. A refused link leaves the file it
// points to untouched and nothing beside it, for a whole file and for a log
// line alike. Planting links of another user needs root, as the tests run.
struct LinkCase {
    const char* what;
    std::function<void(WholeFileTest&)> setUp;
    const char* path;     // the name written
    const char* written;  // the file that gets the content; nullptr when refused
    std::string why;      // the reason given when refused
};

TEST_F(WholeFileTest, FollowsOnlyLinksThatNobodyElseCanHavePlanted) {
    if (::geteuid() != 0) GTEST_SKIP() << "planting links of another user needs root";
    constexpr uid_t kOther = 65534;
    const auto lchown = [](const fs::path& path, uid_t owner) {
        ASSERT_EQ(::lchown(path.c_str(), owner, static_cast<gid_t>(-1)), 0) << path;
    };
    // A world-writable sticky folder "shared" owned by `owner`, and a private
    // file "secret" beside it, owned by root and readable only by it.
    const auto shared = [=](WholeFileTest& t, uid_t owner) {
        fs::create_directory(t.Dir() / "shared");
        ASSERT_EQ(::chmod((t.Dir() / "shared").c_str(), 01777), 0);
        lchown(t.Dir() / "shared", owner);
        t.Old("secret", 0600);
    };
    const std::string secret = (Dir() / "secret").string();
    const std::string link = (Dir() / "shared/r.html").string();
    const std::vector<LinkCase> cases = {
        {"a link of the user in a private folder",
         [](WholeFileTest& t) {
             t.Old("secret", 0600);
             t.Link("r.html", "secret");
         },
         "r.html", "secret", ""},
        {"a link of the user in a shared folder of the user",
         [=](WholeFileTest& t) {
             shared(t, 0);
             t.Link("shared/r.html", secret);
         },
         "shared/r.html", "secret", ""},
        {"a link of another user in a shared folder of root",
         [=](WholeFileTest& t) {
             shared(t, 0);
             t.Link("shared/r.html", secret);
             lchown(t.Dir() / "shared/r.html", kOther);
         },
         "shared/r.html", nullptr,
         "not following the symbolic link " + link +
             ": it belongs to user 65534, neither to the user running this program nor to root"},
        {"a link of another user in a shared folder of that user",
         [=](WholeFileTest& t) {
             shared(t, kOther);
             t.Link("shared/r.html", secret);
             lchown(t.Dir() / "shared/r.html", kOther);
         },
         "shared/r.html", nullptr,
         "not following the symbolic link " + link +
             ": it belongs to user 65534, neither to the user running this program nor to root"},
        {"a link of root in a shared folder of another user",
         [=](WholeFileTest& t) {
             shared(t, kOther);
             t.Link("shared/r.html", secret);
         },
         "shared/r.html", nullptr,
         "not following the symbolic link " + link + ": it lies in the world-writable sticky folder " +
             (Dir() / "shared").string() + " and belongs to user 0, not to the folder's owner (user 65534)"},
        {"a link of another user in a private folder",
         [=](WholeFileTest& t) {
             t.Old("secret", 0600);
             t.Link("r.html", "secret");
             lchown(t.Dir() / "r.html", kOther);
         },
         "r.html", nullptr,
         "not following the symbolic link " + (Dir() / "r.html").string() +
             ": it belongs to user 65534, neither to the user running this program nor to root"},
        {"a link of the user to a link of another user",
         [=](WholeFileTest& t) {
             shared(t, 0);
             t.Link("shared/r.html", secret);
             lchown(t.Dir() / "shared/r.html", kOther);
             t.Link("report.html", "shared/r.html");
         },
         "report.html", nullptr,
         "not following the symbolic link " + link +
             ": it belongs to user 65534, neither to the user running this program nor to root"},
        {"a link of the user to a link of the user",
         [=](WholeFileTest& t) {
             shared(t, 0);
             t.Link("shared/r.html", secret);
             t.Link("report.html", "shared/r.html");
         },
         "report.html", "secret", ""},
        {"a plain file of another user in a shared folder",
         [=](WholeFileTest& t) {
             shared(t, 0);
             t.Old("shared/r.html", 0644);
             lchown(t.Dir() / "shared/r.html", kOther);
         },
         "shared/r.html", "shared/r.html", ""},
        {"a missing file in a shared folder", [=](WholeFileTest& t) { shared(t, kOther); }, "shared/r.html",
         "shared/r.html", ""},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.what);
        Clear();
        c.setUp(*this);
        const std::vector<std::string> names = Names();
        const std::vector<std::string> links = Links();
        const std::string path = (Dir() / c.path).string();
        const std::string secretBefore = fs::exists(secret) ? ReadBytes(secret) : "";

        std::string replaceWhy;
        std::string appendWhy;
        const bool replaced = ReplaceWholeFile(path, kNew, replaceWhy);
        const bool appended = AppendWholeLine(path, "a line\n", appendWhy);
        EXPECT_EQ(Links(), links);
        if (c.written == nullptr) {
            EXPECT_FALSE(replaced);
            EXPECT_FALSE(appended);
            EXPECT_EQ(replaceWhy, c.why);
            EXPECT_EQ(appendWhy, c.why);
            EXPECT_EQ(Names(), names);
            EXPECT_EQ(ReadBytes(secret), secretBefore);
            EXPECT_EQ(Mode("secret"), 0600u);
        } else {
            EXPECT_TRUE(replaced) << replaceWhy;
            EXPECT_TRUE(appended) << appendWhy;
            EXPECT_EQ(ReadBytes(Dir() / c.written), std::string(kNew) + "a line\n");
            EXPECT_FALSE(fs::is_symlink(Dir() / c.written));
        }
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

// The ID of a process that has ended and been reaped: no process runs under
// it until the system hands it out again, long after.
pid_t EndedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// A replacement that died left its temporary file, named with its process
// ID: only such files of processes that no longer run go, and only plain
// files of the user beside the file named.
TEST_F(WholeFileTest, RemovesOnlyTheTemporaryFilesOfReplacementsWhoseProcessIsGone) {
    const std::string dead = std::to_string(EndedProcess());
    const std::string alive = std::to_string(::getpid());
    Old("backup.dump", 0600);
    for (const std::string& name : {".backup.dump." + dead + ".0.tmp", ".backup.dump." + dead + ".17.tmp",
                                    ".backup.dump." + alive + ".0.tmp", ".other.dump." + dead + ".0.tmp",
                                    ".backup.dump." + dead + ".tmp", ".backup.dump.x" + dead + ".0.tmp",
                                    ".backup.dump." + dead + ".0.tmp.old"}) {
        WriteBytes(Dir() / name, "partial");
    }
    fs::create_directory(Dir() / (".backup.dump." + dead + ".1.tmp"));
    Link(".backup.dump." + dead + ".2.tmp", "backup.dump");
    const bool root = ::geteuid() == 0;
    if (root) {
        WriteBytes(Dir() / (".backup.dump." + dead + ".3.tmp"), "somebody else's");
        ASSERT_EQ(::chown((Dir() / (".backup.dump." + dead + ".3.tmp")).c_str(), 65534, 65534), 0);
    }
    std::vector<std::string> kept = Names();
    std::erase(kept, ".backup.dump." + dead + ".0.tmp");
    std::erase(kept, ".backup.dump." + dead + ".17.tmp");

    // Named through a link, the folder of the file it points to is searched.
    fs::create_directory(Dir() / "elsewhere");
    Link("elsewhere/link.dump", "../backup.dump");
    kept.insert(kept.end(), {"elsewhere", "elsewhere/link.dump"});
    std::sort(kept.begin(), kept.end());
    std::vector<std::string> removed = RemoveDeadReplacements((Dir() / "elsewhere/link.dump").string());
    std::sort(removed.begin(), removed.end());

    EXPECT_EQ(removed, (std::vector<std::string>{
                           (Dir() / "elsewhere/.." / (".backup.dump." + dead + ".0.tmp")).string(),
                           (Dir() / "elsewhere/.." / (".backup.dump." + dead + ".17.tmp")).string()}))
        << ::testing::PrintToString(removed);
    EXPECT_EQ(Names(), kept);
    EXPECT_EQ(ReadBytes(Dir() / "backup.dump"), kOld);
    // The file of a replacement that runs is the live one's.
    FileReplacement running;
    std::string why;
    ASSERT_TRUE(running.Begin((Dir() / "backup.dump").string(), why)) << why;
    EXPECT_EQ(RemoveDeadReplacements((Dir() / "backup.dump").string()), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(running.TemporaryPath()));
}

}  // namespace
}  // namespace kestrane::util
