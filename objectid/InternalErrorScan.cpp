// The scan of the whole policy database for internal errors: IDs that are
// referred to but have no live version, set entries that name members or
// dispositions that do not exist, and policy periods without their sets. The
// statements carry no outside input.
#include <string>
#include <vector>

#include "analyses/RunOverFacts.h"
#include "model/PolicyModel.h"
#include "objectid/ObjectIdDiagnostics.h"
#include "objectid/ScanFacts.h"

namespace kestrane::analyses {
namespace {

// The table and column texts go into the result rows as they stand, so they must name what the
// statement reads. The last field has to describe the statement's condition: the two reference
// scans select without "distinct", so an ID comes back once per row that holds it, while the
// others return each ID once and leave out 0, which names no object in a link column. The order
// matters for the first entry, whose failure ends the whole run.
constexpr DanglingIdScan kScansBeforeSets[] = {
    {"select \"Src\" from \"View_References\" where \"Src\" not in (select \"ObjectID\" from \"Versions\" "
     "where "
     "\"EndViewID\" = 2147483647)",
     "View_References", "Src", DanglingTest::AsWritten},
    {"select \"Dst\" from \"View_References\" where \"Dst\" not in (select \"ObjectID\" from \"Versions\" "
     "where "
     "\"EndViewID\" = 2147483647)",
     "View_References", "Dst", DanglingTest::AsWritten},
    {"select distinct(\"DefaultDispID\") from \"View_VTX_CategorySets\" where \"DefaultDispID\" != 0 and "
     "\"DefaultDispID\" not in (select \"ObjectID\" from \"Versions\" where \"EndViewID\" = 2147483647)",
     "View_VTX_CategorySets", "DefaultDispID", DanglingTest::DistinctNonZeroNotLive},
    {"select distinct(\"ParentID\") from \"View_VTX_Categories\" where \"ParentID\" != 0 and \"ParentID\" "
     "not in "
     "(select \"ObjectID\" from \"Versions\" where \"EndViewID\" = 2147483647)",
     "View_VTX_Categories", "ParentID", DanglingTest::DistinctNonZeroNotLive},
    {"select distinct(\"ParentID\") from \"View_VTX_Protocols\" where \"ParentID\" != 0 and \"ParentID\" not "
     "in "
     "(select \"ObjectID\" from \"Versions\" where \"EndViewID\" = 2147483647)",
     "View_VTX_Protocols", "ParentID", DanglingTest::DistinctNonZeroNotLive},
    {"select distinct(\"DefaultDispID\") from \"View_VTX_ProtocolSets\" where \"DefaultDispID\" != 0 and "
     "\"DefaultDispID\" not in (select \"ObjectID\" from \"Versions\" where \"EndViewID\" = 2147483647)",
     "View_VTX_ProtocolSets", "DefaultDispID", DanglingTest::DistinctNonZeroNotLive},
    {"select distinct(\"CategoryID\") from \"View_VTX_UnfilteredUrls\" where \"CategoryID\" != 0 and "
     "\"CategoryID\" not in (select \"ObjectID\" from \"Versions\" where \"EndViewID\" = 2147483647)",
     "View_VTX_UnfilteredUrls", "CategoryID", DanglingTest::DistinctNonZeroNotLive},
    {"select distinct(\"CategoryID\") from \"View_VTX_RecategorizedUrls\" where \"CategoryID\" != 0 and "
     "\"CategoryID\" not in (select \"ObjectID\" from \"Versions\" where \"EndViewID\" = 2147483647)",
     "View_VTX_RecategorizedUrls", "CategoryID", DanglingTest::DistinctNonZeroNotLive},
    {"select distinct(\"CategoryID\") from \"View_VTX_Keywords\" where \"CategoryID\" != 0 and "
     "\"CategoryID\" "
     "not in (select \"ObjectID\" from \"Versions\" where \"EndViewID\" = 2147483647)",
     "View_VTX_Keywords", "CategoryID", DanglingTest::DistinctNonZeroNotLive},
    {"select distinct(\"CategoryID\") from \"View_VTX_CategoryNotifications\" where \"CategoryID\" != 0 and "
     "\"CategoryID\" not in (select \"ObjectID\" from \"Versions\" where \"EndViewID\" = 2147483647)",
     "View_VTX_CategoryNotifications", "CategoryID", DanglingTest::DistinctNonZeroNotLive},
};

// The two policy period scans look in the set views and not in "Versions", so an ID that belongs
// to a live object of another kind is returned as well. The last scan does not exclude 0, hence
// its different test: a "ProtocolID" of 0 is returned unless a live version has that ID.
constexpr DanglingIdScan kScansAfterSets[] = {
    {"select distinct(\"TargetID\") from \"View_VTX_PolicyPeriods\" where \"TargetID\" not in (select "
     "\"ObjectID\" from \"View_VTX_CategorySets\")",
     "View_VTX_PolicyPeriods", "TargetID", DanglingTest::AsWritten},
    {"select distinct(\"TrafficID\") from \"View_VTX_PolicyPeriods\" where \"TrafficID\" not in (select "
     "\"ObjectID\" from \"View_VTX_ProtocolSets\")",
     "View_VTX_PolicyPeriods", "TrafficID", DanglingTest::AsWritten},
    {"select distinct(\"ProtocolID\") from \"View_VTX_ProtocolNotifications\" where \"ProtocolID\" not in "
     "(select \"ObjectID\" from \"Versions\" where \"EndViewID\" = 2147483647)",
     "View_VTX_ProtocolNotifications", "ProtocolID", DanglingTest::DistinctNotLive},
};

// The entries of one kind of set against the members and dispositions that exist.
struct SetEntryCheck {
    db::Fragment memberStatement;
    db::Fragment dispositionStatement;
    // Returns the "Entries" texts alone, without the IDs of their sets, so a result row names the
    // view and the missing ID but not the set it came from.
    db::Fragment setStatement;
    const char* table;
    // The type and kind are fixed per check because a missing object has no record to read them
    // from; its place in the entry, member or disposition, tells what it should have been.
    const char* memberTypeId;
    const char* memberKind;
    const char* dispositionTypeId;
    const char* dispositionKind;
};

// The type numbers are those of model::type: 54 and 63 for categories and their dispositions, 55
// and 65 for protocols and theirs.
constexpr SetEntryCheck kSetChecks[] = {
    {"select \"ObjectID\" from \"View_VTX_Categories\" order by \"ObjectID\" desc",
     "select \"ObjectID\" from \"View_VTX_CategoryDispositions\" order by \"ObjectID\" desc",
     "select \"Entries\" from \"View_VTX_CategorySets\" order by \"ObjectID\" desc", "View_VTX_CategorySets",
     "54", "Category", "63", "CategoryDisposition"},
    {"select \"ObjectID\" from \"View_VTX_Protocols\" order by \"ObjectID\" desc",
     "select \"ObjectID\" from \"View_VTX_ProtocolDispositions\" order by \"ObjectID\" desc",
     "select \"Entries\" from \"View_VTX_ProtocolSets\" order by \"ObjectID\" desc", "View_VTX_ProtocolSets",
     "55", "Protocol", "65", "ProtocolDisposition"},
};

// Adds one row per returned ID, each looked up on its own: found, it is an
// "Error" with the object's type and audit name; not found, "--"; a failed
// lookup leaves the row's verdict empty. False when the scan's statement failed.
bool RunDanglingIdScan(AnalysisContext& ctx, ScanFacts& facts, const DanglingIdScan& scan) {
    std::vector<std::string> ids;
    // No IDs is a success with nothing to report; only a failed statement returns false, and then
    // no row has been added.
    if (!facts.ScanIds(scan, ids)) return false;
    for (std::string& id : ids) {
        std::string status;
        std::string typeId;
        std::string value;
        VersionedObject object;
        switch (facts.Lookup(id, object)) {
            case LookupOutcome::Found:
                status = "Error";
                typeId = object.typeId;
                value = object.auditName;
                break;
            case LookupOutcome::NotFound:
                status = "--";
                break;
            case LookupOutcome::Failed:
                break;
        }
        // Checked after the lookup and before the row is added, so that a lookup cut short by a
        // stop does not leave a row with an empty verdict. True is returned because the statement
        // itself worked; the caller notices the stop in its own check.
        if (ctx.Stopped()) return true;
        // The ID is moved into the last cell, so nothing after this may read `id`; the loop takes
        // its elements by non-const reference for this.
        ctx.Sink().Add(
            {std::move(status),
             {std::string(scan.table.text), std::string(scan.column.text), typeId, value, std::move(id)},
             {}});
    }
    return true;
}

// Splits each set's "Entries" text and reports the members and dispositions that are not among the
// existing ones. With existing members 10 and 30 and dispositions 1 and 2, the text "10,1,20,2"
// yields one row, for member 20. Repeats are kept, so an ID missing from several sets, or twice
// from one, gives a row each time.
void RunSetEntryCheck(AnalysisContext& ctx, ScanFacts& facts, const SetEntryCheck& check) {
    // A list that cannot be read stays empty: every entry is then missing.
    std::vector<std::string> existingMembers;
    // Clearing drops whatever a failed read may have left behind, so the list is either complete
    // or empty.
    if (!facts.FirstColumn(check.memberStatement, existingMembers)) existingMembers.clear();
    std::vector<std::string> existingDispositions;
    if (!facts.FirstColumn(check.dispositionStatement, existingDispositions)) existingDispositions.clear();
    // Prepared once: every set of the check is compared with the same lists.
    const model::ItemSet memberSet(existingMembers);
    // Both item sets hold views into the texts of the two lists, which must stay unchanged until
    // the loop is done.
    const model::ItemSet dispositionSet(existingDispositions);

    std::vector<std::string> sets;
    // Without the sets there is nothing to compare; the check adds no rows and the run goes on
    // with the next one.
    if (!facts.FirstColumn(check.setStatement, sets)) return;
    // Declared outside the loop to reuse their memory; the helpers empty them before filling them.
    std::vector<std::string> members;
    std::vector<std::string> dispositions;
    std::vector<std::string> missing;
    // A check whose lists of existing objects failed would report every entry.
    if (ctx.Stopped()) return;
    for (const std::string& entries : sets) {
        model::SplitEntryPairs(entries, members, dispositions);
        // Compared as exact text, so an entry " 20" does not match an existing "20".
        model::ItemsMissingFrom(members, memberSet, missing);
        for (const std::string& id : missing) {
            ctx.Sink().Add({"Error", {check.table, "Entries", check.memberTypeId, check.memberKind, id}, {}});
        }
        // `missing` can be reused because the members' rows have already been added.
        model::ItemsMissingFrom(dispositions, dispositionSet, missing);
        for (const std::string& id : missing) {
            ctx.Sink().Add(
                {"Error", {check.table, "Entries", check.dispositionTypeId, check.dispositionKind, id}, {}});
        }
    }
}

// Runs the scans and set checks in a fixed order, counting each as one step of progress whether or
// not its statement worked.
RunEnd ScanInternalErrors(AnalysisContext& ctx, ScanFacts& facts) {
    // With the tables above this is 10 + 2 + 3 = 15 steps, and it follows the tables when entries
    // are added.
    const long long total =
        std::ssize(kScansBeforeSets) + std::ssize(kSetChecks) + std::ssize(kScansAfterSets);
    long long done = 0;
    ctx.Sink().Progress(done, total);
    // Progress is reported before the stop is tested, so a step during which the stop came still
    // counts as done.
    const auto step = [&] {
        ctx.Sink().Progress(++done, total);
        return !ctx.Stopped();
    };
    bool first = true;
    for (const DanglingIdScan& scan : kScansBeforeSets) {
        // The first scan tells whether the database can be read at all: a
        // failure there would otherwise read as a database without errors.
        if (!RunDanglingIdScan(ctx, facts, scan) && first) return ctx.ListFailure();
        // From here on a failed scan only adds no rows, and the run continues with the next one.
        first = false;
        if (!step()) return ctx.StopReason();
    }
    for (const SetEntryCheck& check : kSetChecks) {
        RunSetEntryCheck(ctx, facts, check);
        if (!step()) return ctx.StopReason();
    }
    for (const DanglingIdScan& scan : kScansAfterSets) {
        (void)RunDanglingIdScan(ctx, facts, scan);
        // Tested after the last scan too, so a stop during it ends the run with the stop's reason
        // and not as finished.
        if (!step()) return ctx.StopReason();
    }
    return ctx.Finish();
}

}  // namespace

// The scan sees its data only through ScanFacts, so the same steps serve the exact source and the
// snapshot source.
RunEnd ScanInternalErrors(AnalysisContext& ctx) {
    return RunOverFacts<ExactScanFacts>(ctx, MakeSnapshotScanFacts,
                                        [&ctx](ScanFacts& facts) { return ScanInternalErrors(ctx, facts); });
}

}  // namespace kestrane::analyses
