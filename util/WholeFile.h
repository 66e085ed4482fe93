// Whole-file reads and writes that never leave a file half written: the
// activity log appends each line in one piece, every file the program writes
// whole (a saved script, an exported list, a database backup) replaces its
// old content in one step, and a file that cannot be read says why.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "util/Fd.h"

namespace kestrane::util {

// Reads every byte of the file at `path` into `bytes`. False with the
// system's reason in `why` when it cannot (missing, a folder, unreadable).
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& why);

// Appends `line` to the file at `path` (created when missing; links followed
// as for FileReplacement below) with a single
// write. When only part of it fits (the disk is full, the file reached its
// size limit), that part is cut off again, so the file never ends in a torn
// line. False with the system's reason in `why` when the line is not there.
bool AppendWholeLine(const std::string& path, const std::string& line, std::string& why);

// The new content of a file, written to a file of its own in the same folder
// and put in the old one's place in one step when it is complete, so the file
// holds either its old content or the whole new one:
//
//     FileReplacement replacement;
//     if (!replacement.Begin(path, why)) ...;
//     (write into replacement.Descriptor(), or let a program write into
//      replacement.TemporaryPath())
//     if (!replacement.Commit(why)) ...;
//
// A file that replaces an existing one keeps its permissions; a new one gets
// `newFileMode` less the file mode mask (0666 by default, as any new file). When `path` is a
// symbolic link, the link stays and the file it points to is replaced. The
// temporary file is removed again unless Commit() succeeded, so a failure
// anywhere leaves the old file as it was and no trace beside it.
//
// Links are followed only where nobody else can have planted them: a link
// that belongs to the user running the program or to root, and in a
// world-writable folder with the sticky bit (/tmp) only one that belongs to
// the folder's owner as well. Any other link is refused, the file it points
// to untouched, with `why` naming the link and the reason. The same holds for
// AppendWholeLine.
class FileReplacement {
  public:
    FileReplacement() = default;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    ~FileReplacement();

    // Creates the empty temporary file beside the file `path` names. False
    // with the system's reason in `why` when it cannot (the folder is missing
    // or not writable, `path` is a folder).
    bool Begin(const std::string& path, std::string& why, mode_t newFileMode = 0666);
    // The temporary file, open for writing. A program that writes it by name
    // must write into this file, not put another file in its place.
    int Descriptor() const { return m_file.Get(); }
    const std::string& TemporaryPath() const { return m_temporary; }
    // Flushes the temporary file to disk, gives it the old file's permissions
    // and renames it over the old file, then flushes the folder, so the new
    // name survives a crash. False with the system's reason in `why` when the
    // file is not in place (the old one is then untouched). When only the
    // folder could not be flushed, the file is in place: true, with the reason
    // in `*folderNotFlushed` when given.
    bool Commit(std::string& why, std::string* folderNotFlushed = nullptr);

  private:
    // Closes and removes the temporary file, if any.
    void Discard();

    Fd m_folder;                    // the folder of the file replaced, links followed
    bool m_folderReadable = false;  // it can be flushed
    std::string m_name;             // the file's name there
    std::string m_temporaryName;    // the temporary file's name there; empty once committed or never begun
    std::string m_temporary;        // its path
    Fd m_file;
    bool m_replacing = false;  // a file of that name exists
    mode_t m_mode = 0;         // its permissions
};

// Removes the temporary files that replacements of the file at `path` left
// beside it when their process died before it could (killed, or the machine
// went down): those whose name holds the ID of a process that no longer
// runs. Only plain files of the user running the program go. Returns the
// paths removed.
std::vector<std::string> RemoveDeadReplacements(const std::string& path);

// Replaces the file at `path` by `bytes` through a FileReplacement. False with
// the system's reason in `why`; the old file is then untouched.
bool ReplaceWholeFile(const std::string& path, const std::string& bytes, std::string& why);

}  // namespace kestrane::util
