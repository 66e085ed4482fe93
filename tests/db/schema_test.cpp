// The policy schema that every test database is made from has the views of
// the policy service with exactly the service's columns: a column the
// service's view lacks would let a statement pass here that fails on every
// real database. Checked on the server's own catalogue of a fresh database.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/TestDb.h"

namespace kestrane::db_test {
namespace {

struct ViewColumns {
    const char* view;
    std::set<std::string> columns;
};

// Every view the program reads, with the columns the service's view has.
const ViewColumns kViews[] = {
    {"View_References", {"Src", "Dst", "Count"}},
    {"View_GlobalContext", {"Extensions"}},
    {"View_VTX_Categories", {"ObjectID", "Name", "ParentID", "ObjectPath"}},
    {"View_VTX_Protocols", {"ObjectID", "Name", "ParentID", "ObjectPath"}},
    {"View_VTX_CategorySets", {"ObjectID", "ObjectPath", "Name", "Entries", "DefaultDispID", "ID"}},
    {"View_VTX_ProtocolSets", {"ObjectID", "ObjectPath", "Name", "Entries", "DefaultDispID"}},
    {"View_VTX_CategorySetTemplates", {"ObjectID", "Entries"}},
    {"View_VTX_ProtocolSetTemplates", {"Entries"}},
    {"View_VTX_CategoryDispositions", {"ObjectID"}},
    {"View_VTX_ProtocolDispositions", {"ObjectID"}},
    {"View_VTX_RecategorizedUrls", {"ObjectID", "CategoryID"}},
    {"View_VTX_UnfilteredUrls", {"ObjectID", "CategoryID"}},
    {"View_VTX_Keywords", {"ObjectID", "CategoryID"}},
    {"View_VTX_CategoryNotifications", {"ObjectID", "CategoryID"}},
    {"View_VTX_ProtocolNotifications", {"ObjectID", "ProtocolID"}},
    {"View_VTX_Roles", {"ObjectID", "ObjectPath", "Name", "CatsToRCs", "CSTemplateID", "PSTemplateID"}},
    {"View_VTX_ClientRules", {"ObjectID", "PolicyID"}},
    {"View_VTX_DirectoryObjects", {"ObjectID", "ManagingRoleID", "ClientRuleID", "Name"}},
    {"View_VTX_Networks", {"ObjectID", "ManagingRoleID", "ClientRuleID", "Name"}},
    {"View_VTX_PolicyPeriods", {"ObjectID", "TargetID", "TrafficID"}},
    {"View_VTX_FileExtensionSets", {"ObjectID", "FileTypeID"}},
};

// The tables the program reads or writes directly, with the columns it uses;
// a table may hold more to back the views.
const ViewColumns kTables[] = {
    {"References", {"Src", "Dst", "Count"}},
    {"Versions", {"ObjectID", "EndViewID"}},
    {"VersionedObjects", {"ID", "TypeID", "AuditName", "Path"}},
    {"TypeToTable", {"TypeID", "AuditName"}},
    {"VTX_CategorySets", {"Entries", "VersionID"}},
};

std::set<std::string> Columns(const testsupport::TestDb& policy, const std::string& relation) {
    std::set<std::string> columns;
    for (const testsupport::Row& row :
         policy.Rows("select column_name from information_schema.columns where table_schema = 'public' and "
                     "table_name = '" +
                     relation + "'"))
        columns.insert(row.at(0));
    return columns;
}

TEST(ServiceViewsTest, EveryViewHasExactlyTheServicesColumns) {
    const testsupport::TestDb policy;
    ASSERT_TRUE(policy.Ok());
    for (const ViewColumns& view : kViews) {
        SCOPED_TRACE(view.view);
        EXPECT_EQ(policy.Value(std::string("select table_type from information_schema.tables where "
                                           "table_schema = 'public' and table_name = '") +
                               view.view + "'"),
                  "VIEW");
        EXPECT_EQ(Columns(policy, view.view), view.columns);
    }
}

TEST(ServiceViewsTest, NoOtherViewAndTheTablesHoldWhatTheProgramUses) {
    const testsupport::TestDb policy;
    ASSERT_TRUE(policy.Ok());
    std::set<std::string> known;
    for (const ViewColumns& view : kViews) known.insert(view.view);
    std::set<std::string> views;
    for (const testsupport::Row& row : policy.Rows(
             "select table_name from information_schema.views where table_schema = 'public' order by 1"))
        views.insert(row.at(0));
    EXPECT_EQ(views, known);

    for (const ViewColumns& table : kTables) {
        SCOPED_TRACE(table.view);
        const std::set<std::string> columns = Columns(policy, table.view);
        for (const std::string& column : table.columns) EXPECT_TRUE(columns.contains(column)) << column;
    }
}

}  // namespace
}  // namespace kestrane::db_test
