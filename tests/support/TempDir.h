// Files of a test: a temporary directory that goes with everything in it,
// and whole-file reads and writes.
#pragma once

#include <filesystem>
#include <string>

namespace kestrane::testsupport {

// A fresh directory below the system's temporary directory, named
// kestrane-<tag>-XXXXXX, removed with everything in it when the object goes.
class TempDir {
  public:
    explicit TempDir(const std::string& tag = "test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

// The bytes of a file; "" when it cannot be read.
std::string ReadBytes(const std::filesystem::path& path);
// Replaces the file's content with `bytes`.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);

}  // namespace kestrane::testsupport
