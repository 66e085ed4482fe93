-- The Clients verdicts in one hand-written set-based statement, the yardstick
-- the benchmarks time kestrane-cli against: every directory object and
-- network, in the list's order, "Error" when its reference to its managing
-- role is missing, or when its client rule exists and the rule's reference to
-- its policy is missing; "Ok" otherwise.
select c.kind, c."ObjectID",
       case when not exists (select 1 from "View_References" r
                             where r."Src" = c."ObjectID" and r."Dst" = c."ManagingRoleID")
                 or exists (select 1 from "View_VTX_ClientRules" cr
                            where cr."ObjectID" = c."ClientRuleID"
                              and not exists (select 1 from "View_References" r
                                              where r."Src" = cr."ObjectID" and r."Dst" = cr."PolicyID"))
            then 'Error' else 'Ok' end as status
from (select 'Network' as kind, 1 as pass, "ObjectID", "ManagingRoleID", "ClientRuleID" from "View_VTX_Networks"
      union all
      select 'Directory', 2, "ObjectID", "ManagingRoleID", "ClientRuleID" from "View_VTX_DirectoryObjects") c
order by c.pass, c."ObjectID";
