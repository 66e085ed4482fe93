// The repair script as a value: the statements an analysis generates to put
// missing references back, or a text an administrator typed or loaded. Each
// insert goes in once; the script is checked before anything of it is sent.
#pragma once

#include <string>
#include <unordered_set>

#include "services/ScriptCheck.h"

namespace kestrane {

class RepairScript {
  public:
    // The insert of the reference Src -> Dst with "Count" 1, CR LF included;
    // empty when Src or Dst is 0 in any spelling ("0", "00", "-0": no object)
    // or not a decimal object ID.
    static std::string ReferenceInsert(const std::string& source, const std::string& destination);

    RepairScript() = default;
    RepairScript(const RepairScript&) = default;
    RepairScript& operator=(const RepairScript&) = delete;
    // Takes `other`'s statements; the revision still grows.
    RepairScript& operator=(RepairScript&& other) noexcept {
        m_text = std::move(other.m_text);
        m_appended = std::move(other.m_appended);
        m_revision = (m_revision > other.m_revision ? m_revision : other.m_revision) + 1;
        return *this;
    }

    const std::string& Text() const { return m_text; }
    bool Empty() const { return m_text.empty(); }
    // Replaces the whole text; the inserts appended so far are forgotten.
    void Replace(std::string text) {
        m_text = std::move(text);
        m_appended.clear();
        ++m_revision;
    }
    void Clear() { Replace({}); }
    // Appends the insert of Src -> Dst unless it names no object or the same
    // insert was appended since the script was last replaced. True when it was.
    bool AppendInsert(const std::string& source, const std::string& destination);
    // Removes the CR LF that ends the last appended statement.
    void TrimEnd();
    // What Repair must know before sending the text.
    ScriptCheck Check(bool backslashEscapes) const { return CheckScript(m_text, backslashEscapes); }
    // Grows with every change, so a view can tell whether it shows the script
    // as it is now.
    unsigned long Revision() const { return m_revision; }

  private:
    std::string m_text;
    std::unordered_set<std::string> m_appended;
    unsigned long m_revision = 0;
};

}  // namespace kestrane
