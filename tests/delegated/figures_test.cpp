// The figures of every kind of object, on one role whose scope holds a case
// of each, and the figures left when a statement fails.
#include "DelegatedFixture.h"

namespace kestrane::delegated_test {
namespace {

// Objects in the scope of role 1000 and what their rows show.
constexpr const char* kFixture = R"sql(
select kx.role(1000, 'en-US,Delegate');
-- Outside the scope: categories, dispositions, protocols and sets they refer to.
select kx.category(12), kx.category(13), kx.category_disposition(40), kx.category_disposition(41),
       kx.protocol_disposition(45), kx.protocol(502, 600),
       kx.category_set(305, '370,40'), kx.category_set(306, '3710,40'), kx.category_set(307, '371,40');

-- Category sets: a default disposition with a stored count, one without a
-- stored reference, and one that its view does not return.
select kx.category_set(300, '12,40,13,40', 40, null, '{1000}'),
       kx.category_set(301, '12,41', 40, null, '{1000}'),
       kx.object(302, 56, 'Set without row', '{1000}');
select kx.ref(300, 12), kx.ref(300, 13), kx.ref(300, 40, 3), kx.ref(301, 12), kx.ref(301, 41);

-- Protocol sets: one without a default disposition, one its view does not return.
select kx.protocol_set(304, '500,45', 0, null, '{1000}'), kx.object(303, 57, 'Protocol set without row', '{1000}');
select kx.ref(304, 500), kx.ref(304, 45);

-- Policy periods: both sets referenced, and one that its view does not return.
select kx.policy_period(310, 301, 302, '{1000}'), kx.object(311, 66, 'Period without row', '{1000}');
select kx.ref(310, 301), kx.ref(310, 302);

-- Clients: both references missing; both present; no client rule and the role reference missing.
select kx.policy(340), kx.policy(341), kx.client_rule(330, 340), kx.client_rule(331, 341),
       kx.client_network(320, 1001, 330, null, '{1000}'),
       kx.client_directory(321, 1000, 331, null, '{1000}'),
       kx.client_directory(322, 1000, 0, null, '{1000}');
select kx.ref(321, 1000), kx.ref(331, 341);

-- A top-level category named by a keyword and a child, and by a set only as
-- part of the longer ID 370; its child, listed by one set and named as part
-- of 3710 by another.
select kx.category(37, 0, null, '{1000}'), kx.category(371, 37, null, '{1000}'), kx.keyword(380, 37);
select kx.ref(380, 37), kx.ref(371, 37), kx.ref(307, 371);

-- Protocols: without a parent, listed by a set; with a parent, named by a notification.
select kx.protocol(500, 0, null, '{1000}'), kx.protocol_group(600, null, '{1000}'),
       kx.protocol(501, 600, null, '{1000}'), kx.protocol_notification(510, 501, '{1000}');
select kx.ref(510, 501), kx.ref(501, 600);

-- A file extension set with one of two references; a category notification counted twice.
select kx.file_type(701), kx.file_type(702), kx.file_extension_set(700, '{701,702}', null, '{1000}'),
       kx.category_notification(710, 12, '{1000}');
select kx.ref(700, 701), kx.ref(710, 12, 2);
)sql";

struct Figures {
    const char* id;
    const char* status;
    const char* valid;
    const char* srcRefer;
    const char* dstRefer;
    const char* theory;
    const char* fact;
    const char* balance;
    const char* missed;
};

class DelegatedFiguresTest : public DelegatedTest {
  protected:
    void SetUp() override {
        policy.Exec(kFixture);
        Connect();
    }

    void ExpectFigures(const std::vector<Figures>& expected) {
        auto rows = RowsById();
        for (const Figures& want : expected) {
            SCOPED_TRACE(want.id);
            ASSERT_EQ(rows.count(want.id), 1u);
            const Row& row = rows[want.id];
            const Row got = {row[kStatus], row[kValid], row[kSrcRefer], row[kDstRefer],
                             row[kTheory], row[kFact],  row[kBalance],  row[kMissed]};
            const Row wanted = {want.status, want.valid, want.srcRefer, want.dstRefer,
                                want.theory, want.fact,  want.balance,  want.missed};
            EXPECT_EQ(got, wanted);
        }
    }
};

TEST_F(DelegatedFiguresTest, EveryKindShowsItsFigures) {
    Analyze("1000");
    const std::vector<Figures> expected = {
        // id     status   valid  src    dst    theory        fact balance missed
        {"300", "Ok", "Yes", "Yes", "--", "4 + 3 - 2", "5", "0", ""},
        {"301", "Ok", "Yes", "Yes", "--", "2 + 0", "2", "0", ""},
        {"302", "Ok", "Yes", "", "", "No", "", "", ""},
        {"303", "Error", "No", "", "", "", "", "", ""},
        {"304", "Ok", "Yes", "Yes", "--", "2", "2", "0", ""},
        {"310", "Ok", "Yes", "Yes", "--", "2", "2", "0", "301 - 302"},
        {"311", "Ok", "Yes", "Yes", "--", "0", "0", "0", "0 - 0"},
        {"320", "Ok", "Yes", "", "", "2", "0", "-2", ""},
        {"321", "Ok", "Yes", "", "", "2", "2", "0", ""},
        {"322", "Ok", "Yes", "", "", "2", "1", "-1", ""},
        // The keyword counts for a top-level category; a set listing 370 does not count for 37.
        {"37", "Ok", "Yes", "--", "Yes", "2", "2", "0", ""},
        // A set listing 3710 does not count for 371.
        {"371", "Ok", "Yes", "Yes", "Yes", "1 + 1", "2", "0", ""},
        // A protocol without a parent holds no reference of its own.
        {"500", "Ok", "Yes", "Yes", "Yes", "1", "1", "0", ""},
        {"501", "Ok", "Yes", "Yes", "Yes", "1 + 1", "2", "0", ""},
        // Children 501 and 502; only 501's reference is stored.
        {"600", "Ok", "Yes", "--", "Yes", "2", "1", "1", ""},
        {"700", "Ok", "Yes", "Yes", "--", "2", "1", "1", ""},
        {"710", "Ok", "Yes", "Yes", "--", "1", "2", "-1", ""},
        {"510", "Ok", "Yes", "Yes", "--", "1", "1", "0", ""},
    };
    ExpectFigures(expected);
    EXPECT_EQ(Rows().size(), expected.size()) << "the role itself (type 51) is not listed";
    EXPECT_EQ(RowsById()["303"][kTypeName], "ProtocolSet");
}

TEST_F(DelegatedFiguresTest, ErrorEntriesOnlyShowsTheProtocolSetItsViewDoesNotReturn) {
    Dlg().OnCommand(cmd::kErrorEntriesOnly);
    Analyze("1000");
    EXPECT_EQ(ShownIds(), (std::vector<std::string>{"303"}));
}

TEST_F(DelegatedFiguresTest, FailingSetStatementLeavesTheoryEmptyButFactAndBalanceFormed) {
    // Every statement on the category set view fails from now on.
    policy.Exec("alter view \"View_VTX_CategorySets\" rename to \"CategorySets_Hidden\"");
    Analyze("1000");
    const std::vector<Figures> expected = {
        // A child category: no theory and no refer texts; fact and balance from the references either way.
        {"371", "Ok", "Yes", "", "", "", "2", "-1", ""},
        // A top-level category likewise, from the references to it.
        {"37", "Ok", "Yes", "", "", "", "2", "-2", ""},
        // A category set whose own statement fails still counts its references.
        {"300", "Ok", "Yes", "Yes", "--", "", "5", "-5", ""},
        // Other kinds are untouched.
        {"501", "Ok", "Yes", "Yes", "Yes", "1 + 1", "2", "0", ""},
    };
    ExpectFigures(expected);
}

TEST_F(DelegatedFiguresTest, FailingFactStatementLeavesFactEmptyAndBalanceFromTheoryAlone) {
    policy.Exec("alter view \"View_References\" rename to \"References_Hidden\"");
    Analyze("1000");
    const std::vector<Figures> expected = {
        // The default reference fails too: the theory keeps only its first count.
        {"300", "Ok", "Yes", "Yes", "--", "4", "", "4", ""},
        {"371", "Ok", "Yes", "Yes", "Yes", "1 + 1", "", "2", ""},
        {"310", "Ok", "Yes", "Yes", "--", "2", "", "2", "301 - 302"},
        // The reference checks fail, so nothing counts as missing.
        {"320", "Ok", "Yes", "", "", "2", "2", "0", ""},
    };
    ExpectFigures(expected);
}

}  // namespace
}  // namespace kestrane::delegated_test
