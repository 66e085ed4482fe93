// The Clients analysis (command 32774): every directory object and network must
// have a reference to the role that manages it, and its client rule a reference
// to the policy the rule applies. A missing reference marks the client "Error"
// and asks for the insert that creates it with "Count" 1. The facts come from
// the source the context chose; the verdicts are made here alone.
#include "analyses/ClientAnalysis.h"

#include <string>
#include <vector>

#include "analyses/ClientFacts.h"
#include "analyses/RunOverFacts.h"

namespace kestrane::analyses {
namespace {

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

    // A question that could not be answered: the client cannot be called
    // "Ok", though nothing is known to be missing and no insert is asked for.
    void Unknown() { error = true; }

    void Missing(const std::string& source, const std::string& destination) {
        inserts.emplace_back(source, destination);
        error = true;
    }
};

// The passes, in order, with the type text of their clients.
struct ClientPass {
    ClientKind kind;
    const char* type;
    // What its progress counts.
    const char* progress;
};

const ClientPass kPasses[] = {
    {ClientKind::Directory, "Directory", "directory objects"},
    {ClientKind::Network, "Network", "networks"},
};

}  // namespace

RunEnd DecideClients(AnalysisContext& ctx, ClientFacts& facts) {
    for (const ClientPass& pass : kPasses) {
        ClientList clients;
        // Without its list a pass would read as a database without clients.
        if (!facts.ListClients(pass.kind, clients)) return ctx.ListFailure();
        long long done = 0;
        const long long total = static_cast<long long>(clients.Size());
        ctx.Sink().Pass(pass.progress);
        ctx.Sink().Progress(done, total);
        for (std::size_t index = 0; index < clients.Size(); ++index) {
            const ClientRow row = clients.Row(index);
            ClientFindings client;
            client.objectId = row.objectId;
            client.roleId = row.roleId;
            client.ruleId = row.ruleId;
            client.name = row.name;
            client.type = pass.type;

            // Client to managing role.
            ReferenceRow reference;
            switch (facts.Reference(client.objectId, client.roleId, reference)) {
                case Answer::Found:
                    client.roleReference = ReferenceText(reference);
                    break;
                case Answer::None:
                    client.roleReference = "--";
                    client.Missing(client.objectId, client.roleId);
                    break;
                case Answer::Failed:
                    client.Unknown();
                    break;
            }

            // Client rule to its policy.
            ClientRuleRow rule;
            switch (facts.ClientRule(client.ruleId, rule)) {
                case Answer::Found:
                    client.ruleId = std::move(rule.objectId);
                    client.policyId = std::move(rule.policyId);
                    switch (facts.Reference(client.ruleId, client.policyId, reference)) {
                        case Answer::Found:
                            client.policyReference = ReferenceText(reference);
                            break;
                        case Answer::None:
                            client.policyReference = "--";
                            client.Missing(client.ruleId, client.policyId);
                            break;
                        case Answer::Failed:
                            client.Unknown();
                            break;
                    }
                    break;
                case Answer::None:
                    // A client without a client rule has no policy to refer to.
                    client.policyId = "--";
                    client.policyReference = "--";
                    break;
                case Answer::Failed:
                    client.Unknown();
                    break;
            }

            if (ctx.Stopped()) return ctx.StopReason();
            Finding finding{client.error ? "Error" : "Ok", {}, std::move(client.inserts)};
            // Moved in, not copied: a run adds a hundred thousand of these.
            std::vector<std::string>& cells = finding.cells;
            cells.reserve(ctx.Expert() ? 8 : 3);
            cells.push_back(std::move(client.objectId));
            cells.emplace_back(client.type);
            if (ctx.Expert()) {
                cells.push_back(std::move(client.roleId));
                cells.push_back(std::move(client.roleReference));
                cells.push_back(std::move(client.ruleId));
                cells.push_back(std::move(client.policyId));
                cells.push_back(std::move(client.policyReference));
            }
            cells.push_back(std::move(client.name));
            ctx.Sink().Add(std::move(finding));
            ctx.Sink().Progress(++done, total);
        }
    }
    return ctx.Finish();
}

const AnalysisInfo kClientsInfo{"Clients",
                                {"Status", "ObjectID", "Type", "Name"},
                                {"Status", "ObjectID", "Type", "RoleID", "ObjID-RoleID Ref", "RuleID",
                                 "PolicyID", "RuleID-PolicyID Ref", "Name"}};

RunEnd AnalyzeClients(AnalysisContext& ctx) {
    return RunOverFacts<ExactClientFacts>(ctx, MakeSnapshotClientFacts,
                                          [&ctx](ClientFacts& facts) { return DecideClients(ctx, facts); });
}

}  // namespace kestrane::analyses
