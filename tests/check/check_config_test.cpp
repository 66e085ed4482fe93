// The check's configuration file as text: what each line sets, and the line
// named for each kind of mistake.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/CheckConfig.h"

namespace kestrane::check_config_test {
namespace {

// One text mixes the forms the parser must accept: CRLF and LF line ends, both comment signs,
// blanks around section names and values, and a KESTRANE_ variable ahead of the first section,
// which is passed over although its value holds spaces.
TEST(CheckConfig, ReadsTheSettingsAndTheExclusions) {
    // A line splits at its first equals sign, so "4711 = a reason = with an equals sign" gives the
    // object 4711 and keeps the second sign in the reason.
    const std::string text =
        "# comment\r\n"
        "; another comment\n"
        "KESTRANE_CHECK_OPTIONS=--report report.html\n"
        "  [ check ]  \n"
        "only=filters,clients\n"
        "  warning =  3  \r\n"
        "critical = 10\n"
        "timeout = 86400\n"
        "[exclude delegated:1100]\n"
        "4711 = a reason = with an equals sign\n"
        "[exclude clients]\n"
        "4711 = the same object in another analysis\n";
    CheckSettings settings;
    std::string error;
    ASSERT_TRUE(ParseCheckConfig(text, "check.conf", settings, error)) << error;
    EXPECT_EQ(settings.only, (std::vector<std::string>{"filters", "clients"}));
    EXPECT_EQ(settings.thresholds.warning, 3);
    EXPECT_EQ(settings.thresholds.critical, 10);
    // 86400 is the highest timeout accepted; the refusal cases below try 86401, and 0 at the other
    // end.
    EXPECT_EQ(settings.timeout, 86400);
    // Stops the test here on a wrong count, since the lines below index both entries.
    ASSERT_EQ(settings.excluded.size(), 2U);
    EXPECT_EQ(settings.excluded[0].analysis, "delegated:1100");
    EXPECT_EQ(settings.excluded[0].objectId, "4711");
    EXPECT_EQ(settings.excluded[0].reason, "a reason = with an equals sign");
    // The same ObjectID under a second analysis is no duplicate: exclusions are told apart by
    // analysis and object together.
    EXPECT_EQ(settings.excluded[1].analysis, "clients");

    // An empty file, or the service's variables alone, set nothing.
    for (const char* nothing : {"", "\n\n", "KESTRANE_HOST=localhost\nKESTRANE_PORT=6432\n"}) {
        CheckSettings none;
        EXPECT_TRUE(ParseCheckConfig(nothing, "check.conf", none, error)) << error;
        // For the list this tests presence, so even an empty list, if set, would fail.
        EXPECT_FALSE(none.only || none.thresholds.warning || none.thresholds.critical || none.timeout);
        EXPECT_TRUE(none.excluded.empty());
    }
}

TEST(CheckConfig, RefusesAMistakeWithItsLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"[check\n", "f:1: a section's name ends with \"]\""},
        {"[checks]\n", "f:1: unknown section [checks] (check, or exclude ANALYSIS)"},
        {"\n[exclude]\n", "f:2: unknown section [exclude]"},
        {"[exclude object:4711]\n", "f:1: unknown analysis \"object:4711\""},
        {"[exclude delegated:]\n", "f:1: unknown analysis \"delegated:\""},
        {"KESTRANE_HOST=x\nwarning = 1\n", "f:2: a setting before any section"},
        {"kestrane_host=x\n", "f:1: a setting before any section"},
        {"[check]\nwarning\n", "f:2: expected NAME = VALUE"},
        {"[check]\nwarning = 1\nwarning = 2\n", "f:3: \"warning\" is set twice"},
        {"[check]\nverbose = yes\n", "f:2: unknown setting \"verbose\""},
        {"[check]\nwarning = -1\n", "f:2: warning takes a whole number of errors"},
        {"[check]\ncritical = \n", "f:2: critical takes a whole number of errors"},
        {"[check]\ntimeout = 0\n", "f:2: timeout takes a whole number of seconds from 1 to 86400, not \"0\""},
        {"[check]\ntimeout = 86401\n", "f:2: timeout takes a whole number of seconds"},
        {"[check]\nonly = clients,,filters\n", "f:2: unknown analysis \"\""},
        {"[check]\nonly = delegated:1100\n", "f:2: unknown analysis \"delegated:1100\""},
        {"[exclude clients]\nBob = reason\n",
         "f:2: an excluded object is named by its ObjectID, not \"Bob\""},
        {"[exclude clients]\n4711\n", "f:2: expected NAME = VALUE"},
        {"[exclude clients]\n4711 =   \n", "f:2: object 4711 is excluded without a reason"},
        {"[exclude clients]\n1 = a\n[exclude filters]\n1 = b\n[exclude clients]\n1 = c\n",
         "f:6: object 1 of clients is excluded twice"},
    };
    for (const Case& c : cases) {
        CheckSettings settings;
        // A value no case sets, so a refused parse that reset the settings or stored its bad
        // timeout would show.
        settings.timeout = 5;
        std::string error;
        EXPECT_FALSE(ParseCheckConfig(c.text, "f", settings, error)) << c.text;
        // Searching backwards from position 0 can match only at the start, so the expected text
        // may be just the beginning of the message, but must include the file name and line.
        EXPECT_EQ(error.rfind(c.error, 0), 0U) << c.text << " gave " << error;
        // A refused file sets nothing.
        EXPECT_EQ(settings.timeout, 5);
    }
}

}  // namespace
}  // namespace kestrane::check_config_test
