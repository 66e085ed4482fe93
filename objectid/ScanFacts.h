// What the internal error scan asks about the policy database: the rows of
// its fixed statements (the scans, and the lists of the set entry checks), and
// the "VersionedObjects" row of every ID a scan reports. The exact source looks
// each ID up with its own statement; the snapshot source runs the same fixed
// statements inside one snapshot and looks up all IDs of a scan in one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "analyses/Analysis.h"
#include "objectid/VersionedObjectLookup.h"

namespace kestrane::analyses {

class ScanFacts {
  public:
    virtual ~ScanFacts() = default;
    // The first column of every row of a fixed statement; false when it failed.
    virtual bool FirstColumn(db::Fragment statement, std::vector<std::string>& values) = 0;
    // The "VersionedObjects" row of an ID that the last statement returned.
    virtual LookupOutcome Lookup(const std::string& id, VersionedObject& object) = 0;
};

class ExactScanFacts : public ScanFacts {
  public:
    explicit ExactScanFacts(db::Connection& db) : m_db(db) {}
    bool FirstColumn(db::Fragment statement, std::vector<std::string>& values) override;
    LookupOutcome Lookup(const std::string& id, VersionedObject& object) override {
        return LookupVersionedObject(m_db, id, object);
    }

  private:
    db::Connection& m_db;
};

std::unique_ptr<ScanFacts> MakeSnapshotScanFacts(db::Connection& db);
std::unique_ptr<ScanFacts> MakeScanFacts(AnalysisContext& ctx);

// The first column of every row of a result.
std::vector<std::string> FirstColumnOf(const db::Result& rows);

}  // namespace kestrane::analyses
