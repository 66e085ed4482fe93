// What the internal error scan asks about the policy database: the rows of
// its fixed statements (the scans, and the lists of the set entry checks), and
// the "VersionedObjects" row of every ID a scan reports. The exact source runs
// each statement and looks each ID up on its own; the snapshot source runs the
// same fixed statements inside one snapshot (a scan whose rows can be counted
// faster only where it has two or more), and looks up all IDs of a scan in one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "analyses/Analysis.h"
#include "objectid/VersionedObjectLookup.h"

namespace kestrane::analyses {

// What a scan's statement tests. Most are "the distinct values of one column
// that are not the ID of a live object" (some leaving out the value 0), which
// a snapshot can also find out with the index of live versions.
enum class DanglingTest { AsWritten, DistinctNotLive, DistinctNonZeroNotLive };

// A statement whose first column lists IDs that lack what they name, the view
// and column where those IDs stand, and what the statement tests.
struct DanglingIdScan {
    db::Fragment statement;
    db::Fragment table;
    db::Fragment column;
    DanglingTest test;
};

class ScanFacts {
  public:
    virtual ~ScanFacts() = default;
    // The first column of every row of a fixed statement; false when it failed.
    virtual bool FirstColumn(db::Fragment statement, std::vector<std::string>& values) = 0;
    // The IDs a scan lists, in the order its statement lists them; false when it failed.
    virtual bool ScanIds(const DanglingIdScan& scan, std::vector<std::string>& values) = 0;
    // The "VersionedObjects" row of an ID that the last statement returned.
    virtual LookupOutcome Lookup(const std::string& id, VersionedObject& object) = 0;
};

class ExactScanFacts : public ScanFacts {
  public:
    explicit ExactScanFacts(db::Connection& db) : m_db(db) {}
    bool FirstColumn(db::Fragment statement, std::vector<std::string>& values) override;
    bool ScanIds(const DanglingIdScan& scan, std::vector<std::string>& values) override {
        return FirstColumn(scan.statement, values);
    }
    LookupOutcome Lookup(const std::string& id, VersionedObject& object) override {
        return LookupVersionedObject(m_db, id, object);
    }

  private:
    db::Connection& m_db;
};

std::unique_ptr<ScanFacts> MakeSnapshotScanFacts(db::Connection& db);

// The first column of every row of a result.
std::vector<std::string> FirstColumnOf(const db::Result& rows);

}  // namespace kestrane::analyses
