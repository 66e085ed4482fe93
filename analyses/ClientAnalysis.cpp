// The Clients analysis (command 32774): every directory object and network must
// have a reference to the role that manages it, and its client rule a reference
// to the policy the rule applies. A missing reference marks the client "Error"
// and asks for the insert that creates it with "Count" 1.
#include "analyses/ClientAnalysis.h"

#include <string>
#include <vector>

#include "analyses/References.h"

namespace kestrane::analyses {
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
    std::vector<ReferencePair> inserts;

    void Missing(const std::string& source, const std::string& destination) {
        inserts.emplace_back(source, destination);
        error = true;
    }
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

const AnalysisInfo kClientsInfo{"Clients", &kNormalColumns, &kExpertColumns, 0};

RunEnd AnalyzeClients(AnalysisContext& ctx) {
    db::Connection& db = ctx.Db();
    long long done = 0;
    long long total = 0;
    for (const ClientPass& pass : kPasses) {
        db::Result clients = db.Query(db::Sql(pass.listStatement));
        // Without its list a pass would read as a database without clients.
        if (!clients.TuplesOk()) return ctx.ListFailure();
        const int count = clients.Rows();
        total += count;
        ctx.Sink().Progress(done, total);
        for (int row = 0; row < count; ++row) {
            ClientFindings client;
            client.objectId = clients.Text(row, 0);
            client.roleId = clients.Text(row, 1);
            client.ruleId = clients.Text(row, 2);
            client.name = clients.Text(row, 3);
            client.type = pass.type;

            // Client to managing role.
            {
                db::Result reference = db.Query(ReferenceBetween(client.objectId, client.roleId));
                if (reference.TuplesOk()) {
                    if (reference.Rows() > 0) {
                        client.roleReference = ReferenceText(reference, 0);
                    } else {
                        client.roleReference = "--";
                        client.Missing(client.objectId, client.roleId);
                    }
                }
            }

            // Client rule to its policy.
            db::Result rule = db.Query(
                db::Sql(
                    "select \"ObjectID\", \"PolicyID\" from \"View_VTX_ClientRules\" where \"ObjectID\" = ")
                    .Id(client.ruleId));
            if (rule.TuplesOk()) {
                if (rule.Rows() > 0) {
                    client.ruleId = rule.Text(0, 0);
                    client.policyId = rule.Text(0, 1);
                    rule.Release();
                    db::Result reference = db.Query(ReferenceBetween(client.ruleId, client.policyId));
                    if (reference.TuplesOk()) {
                        if (reference.Rows() > 0) {
                            client.policyReference = ReferenceText(reference, 0);
                        } else {
                            client.policyReference = "--";
                            client.Missing(client.ruleId, client.policyId);
                        }
                    }
                } else {
                    // A client without a client rule has no policy to refer to.
                    client.policyId = "--";
                    client.policyReference = "--";
                }
            }
            rule.Release();

            if (ctx.Stopped()) return ctx.StopReason();
            Finding finding{client.error ? "Error" : "Ok", {}, std::move(client.inserts)};
            if (ctx.Expert()) {
                finding.cells = {client.objectId,        client.type,   client.roleId,
                                 client.roleReference,   client.ruleId, client.policyId,
                                 client.policyReference, client.name};
            } else {
                finding.cells = {client.objectId, client.type, client.name};
            }
            ctx.Sink().Add(std::move(finding));
            ctx.Sink().Progress(++done, total);
        }
    }
    return ctx.Finish();
}

}  // namespace kestrane::analyses
