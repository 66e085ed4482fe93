// The Clients analysis (command 32774): every directory object and network must
// have a reference to the role that manages it, and its client rule a reference
// to the policy the rule applies. A missing reference marks the client "Error"
// and appends the insert that creates it with "Count" 1 to the repair script.
#include <string>
#include <vector>

#include "analyses/References.h"
#include "app/KestraneDlg.h"

namespace kestrane {
namespace {

const std::vector<ColumnSpec> kNormalColumns = {
    {"Status", 1, 8},
    {"ObjectID", 1, 8},
    {"Type", 1, 8},
    {"Name", 5, 8},
};

const std::vector<ColumnSpec> kExpertColumns = {
    {"Status", 1, 15},
    {"ObjectID", 1, 15},
    {"Type", 1, 15},
    {"RoleID", 2, 15},
    {"ObjID-RoleID Ref", 1, 15},
    {"RuleID", 1, 15},
    {"PolicyID", 2, 15},
    {"RuleID-PolicyID Ref", 1, 15},
    {"Name", 5, 15},
};

// What the analysis finds out about one client. Every client starts from
// empty texts: a step whose statement fails leaves its texts empty rather
// than showing what the previous client had there.
struct ClientFindings {
    std::string objectId;
    std::string roleId;
    std::string ruleId;
    std::string name;
    const char* type = "";
    std::string roleReference;
    std::string policyId;
    std::string policyReference;
    bool error = false;
};

// One pass over the clients of one view.
struct ClientPass {
    db::Fragment listStatement;
    const char* type;
};

const ClientPass kPasses[] = {
    {"select \"ObjectID\",\"ManagingRoleID\",\"ClientRuleID\",\"Name\" from \"View_VTX_DirectoryObjects\" "
     "order by \"ObjectID\" desc",
     "Directory"},
    {"select \"ObjectID\",\"ManagingRoleID\",\"ClientRuleID\",\"Name\" from \"View_VTX_Networks\" "
     "order by \"ObjectID\" desc",
     "Network"},
};

}  // namespace

void CKestraneDlg::AnalyzeClients() {
    if (!BeginAnalysis(cmd::kClients, 0, kNormalColumns, kExpertColumns)) return;

    for (const ClientPass& pass : kPasses) {
        db::Result clients = Db().Query(db::Sql(pass.listStatement));
        if (!clients.TuplesOk()) continue;
        const int count = clients.Rows();
        for (int row = 0; row < count; ++row) {
            ClientFindings client;
            client.objectId = clients.Text(row, 0);
            client.roleId = clients.Text(row, 1);
            client.ruleId = clients.Text(row, 2);
            client.name = clients.Text(row, 3);
            client.type = pass.type;

            // Client to managing role.
            {
                db::Result reference = Db().Query(analyses::ReferenceBetween(client.objectId, client.roleId));
                if (reference.TuplesOk()) {
                    if (reference.Rows() > 0) {
                        client.roleReference = analyses::ReferenceText(reference, 0);
                    } else {
                        client.roleReference = "--";
                        AppendReferenceInsert(client.objectId, client.roleId);
                        client.error = true;
                    }
                }
            }

            // Client rule to its policy.
            db::Result rule = Db().Query(
                db::Sql(
                    "select \"ObjectID\", \"PolicyID\" from \"View_VTX_ClientRules\" where \"ObjectID\" = ")
                    .Id(client.ruleId));
            if (rule.TuplesOk()) {
                if (rule.Rows() > 0) {
                    client.ruleId = rule.Text(0, 0);
                    client.policyId = rule.Text(0, 1);
                    rule.Release();
                    db::Result reference =
                        Db().Query(analyses::ReferenceBetween(client.ruleId, client.policyId));
                    if (reference.TuplesOk()) {
                        if (reference.Rows() > 0) {
                            client.policyReference = analyses::ReferenceText(reference, 0);
                        } else {
                            client.policyReference = "--";
                            AppendReferenceInsert(client.ruleId, client.policyId);
                            client.error = true;
                        }
                    }
                } else {
                    // A client without a client rule has no policy to refer to.
                    client.policyId = "--";
                    client.policyReference = "--";
                }
            }
            rule.Release();

            const char* status = client.error ? "Error" : "Ok";
            if (ExpertMode()) {
                AddResultRow(status, {client.objectId, client.type, client.roleId, client.roleReference,
                                      client.ruleId, client.policyId, client.policyReference, client.name});
            } else {
                AddResultRow(status, {client.objectId, client.type, client.name});
            }
        }
    }

    TrimRepairScriptEnd();
    EndAnalysis("Clients analyzed complete");
}

}  // namespace kestrane
