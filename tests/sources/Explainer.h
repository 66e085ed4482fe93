// Explanations of one database from both fact sources at once: every
// explanation asked for is made by the exact statements and by the snapshot,
// and the two must be the same.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "analyses/ExactRead.h"
#include "analyses/Explanation.h"
#include "analyses/ExplanationFacts.h"
#include "db/Connection.h"
#include "services/AnalysisCatalog.h"
#include "tests/support/TestDb.h"

namespace kestrane::sources_test {

class Explainer {
  public:
    explicit Explainer(const std::string& database)
        : m_db(db::Connection::Open(
              db::ConnectParams{"127.0.0.1", testsupport::TestPort(), "", "", database, "postgres", ""})) {
        m_snapshot = analyses::MakeSnapshotExplanationFacts(m_db);
        EXPECT_NE(m_snapshot, nullptr);
    }

    // The explanation, when both sources give it; a test failure when only
    // one does or they differ.
    std::optional<analyses::Explanation> Both(analyses::Explained analysis, const std::string& id,
                                              analyses::Depth depth = analyses::Depth::Counts) {
        analyses::Explanation exact;
        db::Transaction read = analyses::BeginExactRead(m_db);
        const bool byExact =
            analyses::Explain(*analyses::MakeExactExplanationFacts(m_db), analysis, id, exact, depth);
        read.Rollback();
        analyses::Explanation snapshot;
        const bool bySnapshot = m_snapshot && analyses::Explain(*m_snapshot, analysis, id, snapshot, depth);
        EXPECT_EQ(bySnapshot, byExact) << CatalogEntryOf(analysis).key << " " << id;
        if (!byExact || !bySnapshot) return std::nullopt;
        EXPECT_TRUE(snapshot == exact)
            << "the sources explain " << CatalogEntryOf(analysis).key << " " << id << " differently\nexact:\n"
            << analyses::ExplanationText(exact) << "snapshot:\n"
            << analyses::ExplanationText(snapshot);
        return exact;
    }

    db::Connection& Db() { return m_db; }

  private:
    db::Connection m_db;
    std::unique_ptr<analyses::ExplanationFacts> m_snapshot;
};

}  // namespace kestrane::sources_test
