// Both fact sources on small fixtures, each built around the cases where a
// bulk read could answer differently from the statement it stands for: links
// of 0, rows whose "Count" is NULL, 0 or negative, "Entries" lists with
// blanks, odd lengths, empty or missing elements and IDs that are only digits
// of longer ones, objects that are no longer live, values that fail the
// decimal check so that the exact statement is never sent, statements that
// fail for one object only, and repair walks whose order is the server's.
#include <cctype>
#include <string>
#include <vector>

#include "SourcesFixture.h"

namespace kestrane::sources_test {
namespace {

// Runs one test per entry of a table of SQL scripts and has two ways of reading the same facts
// compared on the data each script leaves behind. GoogleTest hands an entry to the test as its
// parameter; the script is executed in the test's own TestDb, and CompareSources then receives
// that database's name and the entry's roles. The script must have succeeded before the comparison
// starts, because nothing later checks what state it left. The text that labels an entry also
// supplies the printed parameter and, shortened, the test's name.
struct Fixture {
    // Used twice: PrintTo writes the whole text, while FixtureName keeps the part before the first
    // comma or colon. That first part must therefore be non-empty and differ from every other
    // entry's, since GoogleTest refuses empty or duplicate parameter names. Whatever explains the
    // case can follow the comma or colon freely.
    const char* name;
    // A whole script of many statements, passed to one Exec call. Its line breaks matter, because
    // some scripts hold "--" comments that would swallow the statements after them if lines were
    // joined. In each script the objects are created first, kx.sync_references() follows, and rows
    // of "References" are changed by hand only after that, so that the call comes before the
    // deliberate differences rather than after them. New objects belong before the call, and new
    // odd counts, deleted rows or extra kx.ref rows after it.
    const char* sql;
    // The roles the delegated administrator analysis runs for.
    std::vector<std::string> roles;
};

// IDs are chosen so that near matches sit side by side. In set 314,
// '99999999999999999999,40,-12,41,12,41', the first member is too large for a 64-bit integer, the
// third element holds the digits of 12 behind a minus sign, and only the fifth is 12 itself.
// Changing one number can remove the case. Only the delegated entry has roles, and they are IDs
// its own script creates: 1000 stands in most of the brace lists, 1001 just in those of 323 and
// 711, and 1002 in none, so a role without any such object is covered too.
const Fixture kFixtures[] = {
    {"clients with links of 0, missing rules and odd counts",
     R"sql(
        select kx.role(10), kx.role(11), kx.policy(20), kx.policy(21);
        select kx.client_rule(30, 20), kx.client_rule(31, 21), kx.client_rule(32, 20), kx.client_rule(33, 0),
               kx.client_rule(34, 21);
        select kx.client_directory(100, 10, 30), kx.client_directory(101, 11, 31),
               kx.client_directory(102, 10, 99), kx.client_directory(103, 10, 30),
               kx.client_directory(104, 10, 32), kx.client_directory(105, 10, 32),
               kx.client_directory(106, 0, 30), kx.client_directory(107, 10, 33),
               kx.client_directory(108, 0, 0), kx.client_directory(109, 10, 34),
               kx.client_directory(110, 10, 30);
        select kx.client_network(200, 10, 30), kx.client_network(201, 11, 30), kx.client_network(202, 10, 31);
        select kx.sync_references();
        delete from "References" where ("Src", "Dst") in ((101, 11), (31, 21), (32, 20), (201, 11));
        update "References" set "Count" = 0 where ("Src", "Dst") = (103, 10);
        update "References" set "Count" = null where ("Src", "Dst") = (100, 10);
        update "References" set "Count" = -1 where ("Src", "Dst") = (30, 20);
        -- A client rule and a client that are no longer live.
        select kx.end_live(34), kx.end_live(110);
    )sql",
     {}},
    {"entries: element tests, blanks, odd lengths and values that are not sent",
     R"sql(
        select kx.category(1), kx.category(7), kx.category(12), kx.category(13), kx.category(113);
        select kx.category(14, 12), kx.category(15, 12), kx.category(16, 13);
        select kx.category_disposition(40), kx.category_disposition(41), kx.category_disposition(42);
        select kx.category_set(300, '12,40,13,41', 42);      -- 41 is last: no element
        select kx.category_set(301, '113,40,1,41', 40);      -- 13 only as digits of 113
        select kx.category_set(302, '12');                   -- no comma: no element, no pair
        select kx.category_set(303, '');                     -- no pair: the non-member statement is not sent
        select kx.category_set(304, '12, 40,13,40');         -- a blank after a comma
        select kx.category_set(305, '12,40,13');             -- an element left over
        select kx.category_set(306, '12,40,12,40');          -- a member twice
        select kx.category_set(307, ',12,40');               -- a comma first
        select kx.category_set(308, '12,40,');               -- a comma last
        select kx.category_set(309, '007,40,12,41');         -- 007 is 7 by value, not by text
        select kx.category_set(310, '12,40, 13,41');         -- a member with a blank: not sent
        select kx.category_set(311, '14,40,15,40,16,41');
        select kx.category_set(312, 'x,40');                 -- a member that is no ID
        select kx.category_set(313, '13,40');                -- "Entries" NULL below
        select kx.category_set(314, '99999999999999999999,40,-12,41,12,41');
        select kx.category_set_template(350, '13,40,14,41'), kx.category_set_template(351, '12');
        select kx.keyword(400, 12), kx.keyword(401, 12), kx.keyword(402, 0);
        select kx.recategorized_url(410, 13), kx.unfiltered_url(420, 13), kx.category_notification(430, 12);
        select kx.protocol_group(500), kx.protocol(501, 500), kx.protocol(502), kx.protocol(503, 500);
        select kx.protocol_disposition(510), kx.protocol_disposition(511);
        select kx.protocol_set(520, '501,510,502,511', 511), kx.protocol_set(521, '502,510'),
               kx.protocol_set(522, '503'), kx.protocol_set_template(530, '501,510,503,510');
        select kx.protocol_notification(540, 502), kx.protocol_notification(541, 0);
        select kx.sync_references();
        update "VTX_CategorySets" set "Entries" = null where "VersionID" = kx.live_version(313);
        -- Category 12 lacks three of its sets' rows, both its children's and
        -- both its keywords' (the order of each list decides the script); 13
        -- lacks one.
        delete from "References" where ("Src", "Dst") in ((300, 12), (306, 12), (309, 12), (14, 12), (15, 12),
                                                          (400, 12), (401, 12), (300, 13), (520, 502));
        update "References" set "Count" = null where ("Src", "Dst") in ((301, 1), (300, 42));
        update "References" set "Count" = 0 where ("Src", "Dst") = (350, 13);
        update "References" set "Count" = -1 where ("Src", "Dst") = (16, 13);
        update "References" set "Count" = 3 where ("Src", "Dst") = (311, 40);
        -- References of an object to itself count once either way.
        select kx.ref(13, 13, 2), kx.ref(502, 502), kx.ref(113, 999), kx.ref(900000001, 12);
    )sql",
     {}},
    {"objects that are no longer live",
     R"sql(
        select kx.category(60), kx.category(61, 60), kx.category(62, 60), kx.category_disposition(40);
        select kx.category_set(600, '60,40,61,40,62,40'), kx.category_set(601, '60,40');
        select kx.keyword(610, 60), kx.keyword(611, 61), kx.category_set_template(620, '61,40');
        select kx.protocol_group(700), kx.protocol(701, 700), kx.protocol_disposition(710);
        select kx.protocol_set(720, '701,710');
        select kx.role(10), kx.policy(20), kx.client_rule(30, 20), kx.client_directory(100, 10, 30);
        select kx.sync_references();
        select kx.end_live(61), kx.end_live(601), kx.end_live(611), kx.end_live(700), kx.end_live(20);
        select kx.ref(900000002, 60);
    )sql",
     {}},
    {"delegated figures of every kind, live or not",
     R"sql(
        select kx.role(1000, 'en-US,Delegate'), kx.role(1001, 'en-US,Other', 0, 0, '', '{1000}'),
               kx.role(1002, 'en-US,Nobody');
        select kx.category(12), kx.category(13), kx.category_disposition(40), kx.category_disposition(41),
               kx.protocol_disposition(45), kx.protocol(502, 600),
               kx.category_set(305, '370,40'), kx.category_set(306, '3710,40'), kx.category_set(307, '371,40');
        select kx.category_set(300, '12,40,13,40', 40, null, '{1000}'),
               kx.category_set(301, '12,41', 40, null, '{1000}'),
               kx.category_set(308, '12, 40,13', 41, null, '{1000}'),
               kx.object(302, 56, 'Set without row', '{1000}');
        select kx.protocol_set(304, '500,45', 0, null, '{1000}'), kx.object(303, 57, 'Protocol set without row', '{1000}');
        select kx.policy_period(310, 301, 302, '{1000}'), kx.object(311, 66, 'Period without row', '{1000}'),
               kx.policy_period(312, 0, 999, '{1000}');
        select kx.policy(340), kx.policy(341), kx.client_rule(330, 340), kx.client_rule(331, 341),
               kx.client_network(320, 1001, 330, null, '{1000}'),
               kx.client_directory(321, 1000, 331, null, '{1000}'),
               kx.client_directory(322, 1000, 0, null, '{1000}'),
               kx.client_directory(323, 1000, 99, null, '{1000,1001}');
        select kx.category(37, 0, null, '{1000}'), kx.category(371, 37, null, '{1000}'), kx.keyword(380, 37),
               kx.category(372, 37, null, '{1000}');
        select kx.protocol(500, 0, null, '{1000}'), kx.protocol_group(600, null, '{1000}'),
               kx.protocol(501, 600, null, '{1000}'), kx.protocol_notification(510, 501, '{1000}'),
               kx.protocol_group(601, null, '{1000}');
        select kx.file_type(701), kx.file_type(702), kx.file_extension_set(700, '{701,702}', null, '{1000}'),
               kx.category_notification(710, 12, '{1000}'), kx.category_notification(711, 0, '{1000,1001}');
        select kx.object(800, 99, 'Unknown kind', '{1000}'), kx.object(801, 54, 'Category without row', '{1000}');
        select kx.sync_references();
        delete from "References" where ("Src", "Dst") in ((320, 1001), (330, 340), (300, 13), (371, 37));
        update "References" set "Count" = 3 where ("Src", "Dst") = (300, 40);
        update "References" set "Count" = null where ("Src", "Dst") = (301, 40);
        select kx.ref(710, 12, 2), kx.ref(37, 37), kx.ref(600, 600);
        -- Objects of the scope that are no longer live: a category (listed),
        -- a protocol (listed), a keyword and a client (left out).
        select kx.end_live(372), kx.end_live(501), kx.end_live(323), kx.end_live(601);
    )sql",
     {"1000", "1001", "1002"}},
    {"dangling IDs and set entries for the internal error scan",
     R"sql(
        select kx.category(12), kx.category(13, 900000003), kx.category_disposition(40);
        select kx.category_set(300, '12,40,900000004,41,13,40', 900000005), kx.category_set(301, '12, 40');
        select kx.protocol(70, 900000006), kx.protocol_disposition(80), kx.protocol_set(400, '70,80,71,81');
        select kx.keyword(500, 900000007), kx.unfiltered_url(501, 0), kx.policy_period(600, 0, 400),
               kx.policy_period(601, 300, 999), kx.protocol_notification(700, 71);
        select kx.object(77777, 54, 'Deleted category'), kx.end_live(77777);
        select kx.sync_references();
        select kx.ref(900000008, 12), kx.ref(12, 900000008), kx.ref(13, 77777), kx.ref(300, 77777);
    )sql",
     {}},
    {"client lists with a NULL ID, IDs that are not integers and repeated rows",
     R"sql(
        select kx.role(10), kx.policy(20), kx.client_rule(30, 20);
        select kx.client_directory(9, 10, 30), kx.client_directory(100, 10, 30), kx.client_directory(11, 10, 30);
        select kx.client_network(200, 10, 30), kx.client_network(21, 10, 30);
        select kx.sync_references();
        delete from "References" where "Src" in (11, 21);
        create or replace view "View_VTX_DirectoryObjects" as
            select v."ObjectID", b."ManagingRoleID", b."ClientRuleID", b."Name"
            from "VTX_DirectoryObjects" b join "Versions" v on v."ID" = b."VersionID"
            where v."EndViewID" = 2147483647
            union all select null, 10, 30, 'no ID';
        drop view "View_VTX_Networks";
        create view "View_VTX_Networks" as
            select v."ObjectID"::numeric as "ObjectID", b."ManagingRoleID", b."ClientRuleID", b."Name"
            from "VTX_Networks" b join "Versions" v on v."ID" = b."VersionID"
            where v."EndViewID" = 2147483647
            union all
            select v."ObjectID", b."ManagingRoleID", b."ClientRuleID", b."Name"
            from "VTX_Networks" b join "Versions" v on v."ID" = b."VersionID"
            where v."EndViewID" = 2147483647;
    )sql",
     {}},
    {"scans with no, one or several dangling values, 0 and negative ones",
     R"sql(
        select kx.category(12), kx.category(13, 900000003), kx.category(14, 900000001),
               kx.category(15, 900000002), kx.category(16, 900000001);
        select kx.keyword(500, 900000007), kx.keyword(501, 900000007), kx.keyword(502, 12);
        select kx.unfiltered_url(510, 0), kx.unfiltered_url(511, 12);
        select kx.object(77777, 54, 'Deleted category'), kx.end_live(77777);
        select kx.recategorized_url(520, 77777), kx.recategorized_url(521, 77777);
        select kx.protocol(70), kx.protocol_notification(700, 71), kx.protocol_notification(701, 0),
               kx.protocol_notification(702, 72), kx.category_notification(710, -5);
        select kx.sync_references();
    )sql",
     {}},
    {"a live version without an \"ObjectID\": \"not in\" the live IDs holds for no value",
     R"sql(
        select kx.category(12, 900000003), kx.keyword(500, 900000007), kx.protocol_notification(700, 71);
        select kx.sync_references();
        select kx.ref(900000008, 12);
        alter table "Versions" alter column "ObjectID" drop not null;
        insert into "Versions" ("ObjectID") values (null);
    )sql",
     {}},
    {"lookups that fail: the internal error scan without \"VersionedObjects\"",
     R"sql(
        select kx.category(12), kx.category_disposition(40), kx.category_set(300, '12,40,13,41');
        select kx.sync_references();
        select kx.ref(900000008, 12), kx.ref(12, 900000009), kx.ref(12, 900000009 - 1);
        alter table "VersionedObjects" rename to "VersionedObjectsAway";
    )sql",
     {}},
    {"statements that fail for one object, and a view that is gone",
     R"sql(
        create function public.kx_fail() returns integer language plpgsql volatile as $$
        begin
            raise exception 'statement made to fail by the fixture';
        end
        $$;
        select kx.category(1000), kx.keyword(400, 1000), kx.category(1100), kx.keyword(410, 1100);
        select kx.category(1200), kx.keyword(420, 1200), kx.category_disposition(40);
        select kx.category_set(300, '1000,40,1100,40', 40), kx.category_set(301, '1200,40');
        select kx.protocol_group(2000), kx.protocol(2001, 2000), kx.protocol(2002),
               kx.protocol_notification(2200, 2002);
        select kx.role(10), kx.policy(20), kx.client_rule(30, 20), kx.client_rule(31, 20);
        select kx.client_directory(100, 10, 30), kx.client_directory(101, 10, 31);
        select kx.sync_references();
        delete from "References" where "Src" in (410, 101);
        create or replace view "View_VTX_Keywords" as
            select v."ObjectID" + case when b."CategoryID" = 1100 then public.kx_fail() else 0 end as "ObjectID",
                   b."CategoryID"
            from "VTX_Keywords" b join "Versions" v on v."ID" = b."VersionID"
            where v."EndViewID" = 2147483647;
        create or replace view "View_VTX_ClientRules" as
            select v."ObjectID", b."PolicyID" + case when v."ObjectID" = 31 then public.kx_fail() else 0 end
                       as "PolicyID"
            from "VTX_ClientRules" b join "Versions" v on v."ID" = b."VersionID"
            where v."EndViewID" = 2147483647;
        create or replace view "View_References" as
            select "Src", "Dst", "Count" + case when "Src" = 301 then public.kx_fail() else 0 end as "Count"
            from "References";
        drop view "View_VTX_ProtocolSets";
    )sql",
     {}},
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as Fixture. Without it a failing test would show the parameter as raw bytes, as
// Fixture has no stream operator. The full text is written, so the test called "entries" still
// reports "entries: element tests, blanks, odd lengths and values that are not sent".
void PrintTo(const Fixture& fixture, std::ostream* out) { *out << fixture.name; }

// GoogleTest builds a new object of this class for each parameter, so every script gets its own
// TestDb member. The scripts depend on starting from a clean database: they reuse IDs such as 12,
// 300 and 500 for different objects, and they rename a table, drop views or relax a column without
// putting anything back. Sharing one database across the suite would make results depend on the
// order of the tests, and rerunning a script with a plain "create function" in it would fail.
class FixtureTest : public ::testing::TestWithParam<Fixture> {
  protected:
    // Constructed before the test body and destroyed after it, so the database object outlives the
    // CompareSources call, which is given only the name. The scripts use the kx functions and the
    // tables without creating them, so both have to be in place once this member is constructed.
    testsupport::TestDb policy;
};

// The comparison's return value is dropped on purpose with the void cast, so the outcome of the
// test cannot depend on it: a difference fails the test only if CompareSources itself records a
// failure. Code added after that call should not assume that the two sources agreed.
TEST_P(FixtureTest, SnapshotAnswersAsTheExactStatements) {
    // ASSERT rather than EXPECT, because it leaves the body at once. After a script that stopped
    // halfway, two sources could agree on data that no longer holds the intended case, and the
    // test would pass for nothing. Scripts that plan for failures still succeed here: creating a
    // view over public.kx_fail() does not call it, and the exception comes only when a row such as
    // the keyword of category 1100 is read. The function is volatile, so the planner does not
    // evaluate it in advance for other rows.
    ASSERT_TRUE(policy.Exec(GetParam().sql));
    (void)CompareSources(policy.Name(), GetParam().roles);
}

// The test's name: the fixture's name up to its first comma or colon.
std::string FixtureName(const ::testing::TestParamInfo<Fixture>& param) {
    // Stays empty if the text begins with a comma or colon, and GoogleTest does not accept an
    // empty name, so an entry's text has to start with something else.
    std::string name;
    // The end of the string is tested first, so a text without either separator is used whole, as
    // with "objects that are no longer live". The cut can fall early: "scans with no, one or
    // several dangling values, 0 and negative ones" becomes scans_with_no, and a second entry
    // starting with "scans with no," would collide with it.
    for (const char* c = param.param.name; *c != '\0' && *c != ':' && *c != ','; ++c) {
        // GoogleTest allows only letters, digits and underscores in a parameter name. Each other
        // character becomes one underscore and runs are not merged, so a space followed by a quote
        // gives two: the entry about a live version yields a_live_version_without_an__ObjectID_.
        // The cast is needed because std::isalnum is undefined for negative values, which a plain
        // char can hold for bytes outside ASCII.
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    // GoogleTest appends this after a slash, so the second entry runs as
    // Fixtures/FixtureTest.SnapshotAnswersAsTheExactStatements/entries, and that is the form to
    // use in a test filter.
    return name;
}

// ValuesIn takes the whole array, so a new entry in kFixtures becomes a test with no change here.
// It copies the entries, but the name and script pointers in the copies still refer to string
// literals, which live as long as the program. Passing FixtureName replaces the default numbering,
// so inserting an entry in the middle does not rename the tests after it.
INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureTest, ::testing::ValuesIn(kFixtures), FixtureName);

}  // namespace
}  // namespace kestrane::sources_test
