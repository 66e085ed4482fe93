// Control characters written as escapes where a line is expected: C0, DEL
// and the C1 controls in UTF-8, with and without backslashes escaped.
#include <gtest/gtest.h>

#include <string>

#include "util/ControlText.h"

namespace kestrane::util {
namespace {

TEST(ControlText, EveryControlCharacterIsEscapedAndNothingElse) {
    struct Case {
        std::string text;
        std::string escaped;  // backslashes as they are
        std::string cell;     // backslashes escaped as well
    };
    const Case cases[] = {
        {"CN=Bob,OU=Staff", "CN=Bob,OU=Staff", "CN=Bob,OU=Staff"},
        {"", "", ""},
        {"tab\there", "tab\\there", "tab\\there"},
        {"line\r\n12/15/2026", "line\\r\\n12/15/2026", "line\\r\\n12/15/2026"},
        {"\x1b[2J\x07", "\\x1B[2J\\x07", "\\x1B[2J\\x07"},
        {"a\x1f"
         "b\x1e"
         "c\x7f",
         "a\\x1Fb\\x1Ec\\x7F", "a\\x1Fb\\x1Ec\\x7F"},
        {std::string("nul\0end", 7), "nul\\x00end", "nul\\x00end"},
        // C1 in UTF-8 (U+009B is a terminal's CSI); U+00A0 and other letters stay.
        {"csi\xc2\x9b"
         "2J",
         "csi\\xC2\\x9B2J", "csi\\xC2\\x9B2J"},
        {"nbsp\xc2\xa0\xc3\xa9", "nbsp\xc2\xa0\xc3\xa9", "nbsp\xc2\xa0\xc3\xa9"},
        {"lone\xc2", "lone\xc2", "lone\xc2"},
        {"back\\slash\\x1B", "back\\slash\\x1B", "back\\\\slash\\\\x1B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(EscapeControls(c.text), c.escaped);
        std::string cell = "|";
        AppendEscapedControls(cell, c.text, true);
        EXPECT_EQ(cell, "|" + c.cell);
        EXPECT_EQ(HasControlCharacters(c.text), c.escaped != c.text);
    }
}

}  // namespace
}  // namespace kestrane::util
