// Whole-file reads and writes that never leave a file half written: the
// activity log appends each line in one piece, saved scripts replace their
// file in one step, and a file that cannot be read says why.
#pragma once

#include <string>

namespace kestrane {

// Reads every byte of the file at `path` into `bytes`. False with the
// system's reason in `why` when it cannot (missing, a folder, unreadable).
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& why);

// Appends `line` to the file at `path` (created when missing) with a single
// write. When only part of it fits (the disk is full, the file reached its
// size limit), that part is cut off again, so the file never ends in a torn
// line. False with the system's reason in `why` when the line is not there.
bool AppendWholeLine(const std::string& path, const std::string& line, std::string& why);

// Replaces the file at `path` by `bytes`: they are written to a new file in
// the same folder, flushed to disk and renamed over the old one, so the file
// holds either its old content or the whole new one. A replaced file keeps
// its permissions; a symbolic link keeps pointing where it did and its target
// is replaced. False with the system's reason in `why`; the old file is then
// untouched.
bool ReplaceWholeFile(const std::string& path, const std::string& bytes, std::string& why);

}  // namespace kestrane
