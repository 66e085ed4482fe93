-- Fixture functions for policy databases: schema "kx", loaded after
-- db/schema/vxpolicy.sql. Tests, the demo and the benchmarks build their
-- objects with these instead of writing the versioned tables by hand.
--
-- Objects. Each call creates one live object: its "VersionedObjects" row,
-- a live "Versions" row and the version row of its kind's base table, and
-- returns the object ID. None of them touches "References": a fixture adds
-- the references it wants with kx.ref, or all expected ones with
-- kx.sync_references. Names default to a multilingual text such as
-- 'de-DE,Kategorie 12,en-US,Category 12'; path is the "Path" of
-- "VersionedObjects" (the objects whose scope the object lies in).
--
--   kx.category(id, parent = 0, name = null, path = '{}')
--   kx.protocol(id, parent = 0, name = null, path = '{}')     parent: a protocol group
--   kx.protocol_group(id, name = null, path = '{}')            type 64
--   kx.category_disposition(id, name = null, path = '{}')
--   kx.protocol_disposition(id, name = null, path = '{}')
--   kx.category_set(id, entries, default_disp = 0, name = null, path = '{}')
--   kx.protocol_set(id, entries, default_disp = 0, name = null, path = '{}')
--   kx.category_set_template(id, entries, path = '{}')
--   kx.protocol_set_template(id, entries, path = '{}')
--   kx.recategorized_url(id, category, url = null, path = '{}')
--   kx.unfiltered_url(id, category, url = null, path = '{}')
--   kx.keyword(id, category, word = null, path = '{}')
--   kx.category_notification(id, category, path = '{}')
--   kx.protocol_notification(id, protocol, path = '{}')
--   kx.role(id, name = null, cstemplate = 0, pstemplate = 0, catstorcs = '', path = '{}')
--   kx.policy(id, name = null, path = '{}')
--   kx.client_rule(id, policy, path = '{}')
--   kx.client_directory(id, role, rule, name = null, path = '{}')
--   kx.client_network(id, role, rule, name = null, path = '{}')
--   kx.policy_period(id, target, traffic, path = '{}')
--   kx.file_type(id, name = null, path = '{}')
--   kx.file_extension_set(id, file_types integer[], name = null, path = '{}')
--   kx.global_context(id, extensions = '', path = '{}')
--   kx.object(id, type_id, audit = null, path = '{}') -> live version ID
--       an object of any type without a base-table row (also of unknown types)
--
-- Versions.
--   kx.end_live(id) -> ended version ID     the object stops being live
--   kx.revise(id) -> new live version ID     ends the live version and starts a
--       copy of it; change the copy in a second statement:
--       select kx.revise(id);
--       update "VTX_..." set ... where "VersionID" = kx.live_version(id)
--       (not "where ... = kx.revise(id)": that would revise once per row)
--   kx.live_version(id) -> version ID or null
--
-- References.
--   kx.ref(src, dst, count = 1)       adds the reference, or raises its "Count"
--   kx.expected_references()          ("Src", "Dst", "Count") that the live
--       objects imply (the rules are written out above the function)
--   kx.reference_diff()               ("Src", "Dst", "Expected", "Stored",
--       "Problem") for every pair where "References" differs from the
--       expected ones; "Problem" is 'missing', 'extra' or 'count'
--   kx.sync_references()              makes "References" equal the expected
--       references; returns the number of rows changed
--
-- Example, a top-level category in a set with a default disposition:
--   select kx.category(12, 0, 'en-US,Adult'), kx.category_disposition(40),
--          kx.category_set(300, '12,40', 40), kx.sync_references();

create schema kx;

-- View IDs for versions that end; the objects made here start in view 1.
create sequence kx.views start with 2;

-- The base table of each type that has one.
create table kx.kinds (
    type_id integer primary key,
    base text
);
insert into kx.kinds (type_id, base) values
    (50, 'VTX_GlobalContext'), (51, 'VTX_Roles'), (52, null), (53, 'VTX_ClientRules'),
    (54, 'VTX_Categories'), (55, 'VTX_Protocols'), (56, 'VTX_CategorySets'), (57, 'VTX_ProtocolSets'),
    (58, 'VTX_CategorySetTemplates'), (59, 'VTX_ProtocolSetTemplates'), (60, 'VTX_RecategorizedUrls'),
    (61, 'VTX_UnfilteredUrls'), (62, 'VTX_Keywords'), (63, 'VTX_CategoryDispositions'), (64, null),
    (65, 'VTX_ProtocolDispositions'), (66, 'VTX_PolicyPeriods'), (67, 'VTX_Networks'),
    (68, 'VTX_DirectoryObjects'), (72, null), (73, 'VTX_FileExtensionSets'),
    (79, 'VTX_CategoryNotifications'), (80, 'VTX_ProtocolNotifications');

-- The English part of a multilingual name, or the whole name.
create function kx.english(name text) returns text
language sql immutable as $$
    select coalesce(substring(name from 'en-US,([^,]*)'), name)
$$;

-- The default multilingual name of an object.
create function kx.name_of(german text, english text, id integer) returns text
language sql immutable as $$
    select format('de-DE,%s %s,en-US,%s %s', german, id, english, id)
$$;

create function kx.object(id integer, type_id integer, audit text default null, path integer[] default '{}')
returns integer
language sql as $$
    insert into "VersionedObjects" ("ID", "TypeID", "AuditName", "Path")
        values (id, type_id, coalesce(audit, format('Object %s', id)), coalesce(path, '{}'));
    insert into "Versions" ("ObjectID") values (id) returning "ID";
$$;

create function kx.category(id integer, parent integer default 0, name text default null,
                            path integer[] default '{}')
returns integer
language sql as $$
    insert into "VTX_Categories" ("VersionID", "Name", "ParentID", "ObjectPath")
        select kx.object(id, 54, kx.english(n), path), n, parent,
               case when parent = 0 then format('/Categories/%s', id)
                    else format('/Categories/%s/%s', parent, id) end
        from (select coalesce(name, kx.name_of('Kategorie', 'Category', id)) as n) x;
    select id;
$$;

create function kx.protocol(id integer, parent integer default 0, name text default null,
                            path integer[] default '{}')
returns integer
language sql as $$
    insert into "VTX_Protocols" ("VersionID", "Name", "ParentID", "ObjectPath")
        select kx.object(id, 55, kx.english(n), path), n, parent,
               case when parent = 0 then format('/Protocols/%s', id)
                    else format('/Protocols/%s/%s', parent, id) end
        from (select coalesce(name, kx.name_of('Protokoll', 'Protocol', id)) as n) x;
    select id;
$$;

create function kx.protocol_group(id integer, name text default null, path integer[] default '{}')
returns integer
language sql as $$
    select kx.object(id, 64, coalesce(name, format('Protocol group %s', id)), path);
    select id;
$$;

create function kx.category_disposition(id integer, name text default null, path integer[] default '{}')
returns integer
language sql as $$
    insert into "VTX_CategoryDispositions" ("VersionID", "Name")
        select kx.object(id, 63, n, path), n
        from (select coalesce(name, format('Category disposition %s', id)) as n) x;
    select id;
$$;

create function kx.protocol_disposition(id integer, name text default null, path integer[] default '{}')
returns integer
language sql as $$
    insert into "VTX_ProtocolDispositions" ("VersionID", "Name")
        select kx.object(id, 65, n, path), n
        from (select coalesce(name, format('Protocol disposition %s', id)) as n) x;
    select id;
$$;

create function kx.category_set(id integer, entries text, default_disp integer default 0,
                                name text default null, path integer[] default '{}')
returns integer
language sql as $$
    insert into "VTX_CategorySets" ("VersionID", "ObjectPath", "Name", "Entries", "DefaultDispID")
        select kx.object(id, 56, kx.english(n), path), format('/CategorySets/%s', id), n, entries, default_disp
        from (select coalesce(name, kx.name_of('Kategorienfilter', 'Category filter', id)) as n) x;
    select id;
$$;

create function kx.protocol_set(id integer, entries text, default_disp integer default 0,
                                name text default null, path integer[] default '{}')
returns integer
language sql as $$
    insert into "VTX_ProtocolSets" ("VersionID", "ObjectPath", "Name", "Entries", "DefaultDispID")
        select kx.object(id, 57, kx.english(n), path), format('/ProtocolSets/%s', id), n, entries, default_disp
        from (select coalesce(name, kx.name_of('Protokollfilter', 'Protocol filter', id)) as n) x;
    select id;
$$;

create function kx.category_set_template(id integer, entries text, path integer[] default '{}')
returns integer
language sql as $$
    insert into "VTX_CategorySetTemplates" ("VersionID", "Entries")
        values (kx.object(id, 58, format('Category filter template %s', id), path), entries);
    select id;
$$;

create function kx.protocol_set_template(id integer, entries text, path integer[] default '{}')
returns integer
language sql as $$
    insert into "VTX_ProtocolSetTemplates" ("VersionID", "Entries")
        values (kx.object(id, 59, format('Protocol filter template %s', id), path), entries);
    select id;
$$;

create function kx.recategorized_url(id integer, category integer, url text default null,
                                     path integer[] default '{}')
returns integer
language sql as $$
    insert into "VTX_RecategorizedUrls" ("VersionID", "Url", "CategoryID")
        select kx.object(id, 60, u, path), u, category
        from (select coalesce(url, format('http://www%s.example.com/', id)) as u) x;
    select id;
$$;

create function kx.unfiltered_url(id integer, category integer, url text default null,
                                  path integer[] default '{}')
returns integer
language sql as $$
    insert into "VTX_UnfilteredUrls" ("VersionID", "Url", "CategoryID")
        select kx.object(id, 61, u, path), u, category
        from (select coalesce(url, format('http://open%s.example.com/', id)) as u) x;
    select id;
$$;

create function kx.keyword(id integer, category integer, word text default null, path integer[] default '{}')
returns integer
language sql as $$
    insert into "VTX_Keywords" ("VersionID", "Keyword", "CategoryID")
        select kx.object(id, 62, w, path), w, category
        from (select coalesce(word, format('keyword%s', id)) as w) x;
    select id;
$$;

create function kx.category_notification(id integer, category integer, path integer[] default '{}')
returns integer
language sql as $$
    insert into "VTX_CategoryNotifications" ("VersionID", "CategoryID")
        values (kx.object(id, 79, format('Category notification %s', id), path), category);
    select id;
$$;

create function kx.protocol_notification(id integer, protocol integer, path integer[] default '{}')
returns integer
language sql as $$
    insert into "VTX_ProtocolNotifications" ("VersionID", "ProtocolID")
        values (kx.object(id, 80, format('Protocol notification %s', id), path), protocol);
    select id;
$$;

create function kx.role(id integer, name text default null, cstemplate integer default 0,
                        pstemplate integer default 0, catstorcs text default '', path integer[] default '{}')
returns integer
language sql as $$
    insert into "VTX_Roles" ("VersionID", "ObjectPath", "Name", "CatsToRCs", "CSTemplateID", "PSTemplateID")
        select kx.object(id, 51, kx.english(n), path), format('/Roles/%s', id), n, catstorcs, cstemplate,
               pstemplate
        from (select coalesce(name, kx.name_of('Rolle', 'Role', id)) as n) x;
    select id;
$$;

create function kx.policy(id integer, name text default null, path integer[] default '{}')
returns integer
language sql as $$
    select kx.object(id, 52, coalesce(name, format('Policy %s', id)), path);
    select id;
$$;

create function kx.client_rule(id integer, policy integer, path integer[] default '{}')
returns integer
language sql as $$
    insert into "VTX_ClientRules" ("VersionID", "PolicyID")
        values (kx.object(id, 53, format('Client rule %s', id), path), policy);
    select id;
$$;

create function kx.client_directory(id integer, role integer, rule integer, name text default null,
                                    path integer[] default '{}')
returns integer
language sql as $$
    insert into "VTX_DirectoryObjects" ("VersionID", "ManagingRoleID", "ClientRuleID", "Name")
        select kx.object(id, 68, n, path), role, rule, n
        from (select coalesce(name, format('CN=User %s,OU=Staff,DC=example,DC=com', id)) as n) x;
    select id;
$$;

create function kx.client_network(id integer, role integer, rule integer, name text default null,
                                  path integer[] default '{}')
returns integer
language sql as $$
    insert into "VTX_Networks" ("VersionID", "ManagingRoleID", "ClientRuleID", "Name")
        select kx.object(id, 67, n, path), role, rule, n
        from (select coalesce(name, format('10.%s.%s.0/24', (id / 256) % 256, id % 256)) as n) x;
    select id;
$$;

create function kx.policy_period(id integer, target integer, traffic integer, path integer[] default '{}')
returns integer
language sql as $$
    insert into "VTX_PolicyPeriods" ("VersionID", "TargetID", "TrafficID")
        values (kx.object(id, 66, format('Policy period %s', id), path), target, traffic);
    select id;
$$;

create function kx.file_type(id integer, name text default null, path integer[] default '{}')
returns integer
language sql as $$
    select kx.object(id, 72, coalesce(name, format('File type %s', id)), path);
    select id;
$$;

create function kx.file_extension_set(id integer, file_types integer[], name text default null,
                                      path integer[] default '{}')
returns integer
language sql as $$
    with v as (
        insert into "VTX_FileExtensionSets" ("VersionID", "Name")
            select kx.object(id, 73, n, path), n
            from (select coalesce(name, format('File extension set %s', id)) as n) x
            returning "VersionID"
    )
    insert into "VTX_FileExtensionSetTypes" ("VersionID", "FileTypeID")
        select distinct v."VersionID", t from v, unnest(file_types) t;
    select id;
$$;

create function kx.global_context(id integer, extensions text default '', path integer[] default '{}')
returns integer
language sql as $$
    insert into "VTX_GlobalContext" ("VersionID", "Extensions")
        values (kx.object(id, 50, 'Global context', path), extensions);
    select id;
$$;

create function kx.live_version(id integer) returns integer
language sql stable as $$
    select "ID" from "Versions" where "ObjectID" = id and "EndViewID" = 2147483647
$$;

create function kx.end_live(id integer) returns integer
language plpgsql as $$
declare
    ended integer;
begin
    update "Versions" set "EndViewID" = nextval('kx.views')
        where "ObjectID" = id and "EndViewID" = 2147483647
        returning "ID" into ended;
    if ended is null then
        raise exception 'object % has no live version', id;
    end if;
    return ended;
end
$$;

create function kx.revise(id integer) returns integer
language plpgsql as $$
declare
    old_version integer;
    new_version integer;
    view_id integer := nextval('kx.views');
    base_table text;
begin
    select k.base into base_table
        from "VersionedObjects" o left join kx.kinds k on k.type_id = o."TypeID"
        where o."ID" = id;
    update "Versions" set "EndViewID" = view_id
        where "ObjectID" = id and "EndViewID" = 2147483647
        returning "ID" into old_version;
    if old_version is null then
        raise exception 'object % has no live version', id;
    end if;
    insert into "Versions" ("ObjectID", "StartViewID") values (id, view_id) returning "ID" into new_version;
    if base_table is not null then
        execute format('insert into %1$I select (jsonb_populate_record(null::%1$I, '
                       'to_jsonb(b) || jsonb_build_object(''VersionID'', $2))).* '
                       'from %1$I b where "VersionID" = $1', base_table)
            using old_version, new_version;
    end if;
    insert into "VTX_FileExtensionSetTypes" ("VersionID", "FileTypeID")
        select new_version, "FileTypeID" from "VTX_FileExtensionSetTypes" where "VersionID" = old_version;
    return new_version;
end
$$;

create function kx.ref(src integer, dst integer, count integer default 1) returns void
language sql as $$
    insert into "References" ("Src", "Dst", "Count") values (src, dst, count)
        on conflict ("Src", "Dst") do update
        set "Count" = coalesce("References"."Count", 0) + excluded."Count";
$$;

-- An element of an "Entries" list as an object ID, or null.
create function kx.to_id(element text) returns integer
language sql immutable as $$
    select case when btrim(element) ~ '^[0-9]{1,10}$' and btrim(element)::bigint <= 2147483647
                then btrim(element)::integer end
$$;

-- The pairs of an "Entries" list: member and disposition of each pair, in
-- order. The list is cut at every comma and read two elements at a time; an
-- element left over at the end belongs to no pair. An element that is not a
-- decimal object ID (blanks around it aside) comes back as null.
create function kx.entry_pairs(entries text)
returns table (member integer, disp integer)
language sql immutable as $$
    select kx.to_id(element), kx.to_id(next_element)
    from (select element, o, lead(element) over (order by o) as next_element
          from unnest(string_to_array(entries, ',')) with ordinality u(element, o)) e
    where o % 2 = 1 and next_element is not null
    order by o
$$;

-- The references that the live objects imply:
--   a category or protocol with a parent     -> the parent, 1
--   a set or set template                    -> each member of its "Entries", 1
--   a category set or protocol set           -> each disposition: the number
--        of pairs naming it, plus 1 when it is the default disposition
--   a URL, keyword or category notification  -> its category, 1
--   a protocol notification                  -> its protocol, 1
--   a file extension set                     -> each of its file types, 1
--   a policy period                          -> its target set and traffic set, 1
--   a directory object or network            -> its managing role, 1
--   a client rule                            -> its policy, 1
-- A link that is 0 refers to nothing.
create function kx.expected_references()
returns table ("Src" integer, "Dst" integer, "Count" integer)
language sql stable as $$
    with sets as (
        select "ObjectID" as id, "Entries" as entries, "DefaultDispID" as default_disp, true as has_disps
            from "View_VTX_CategorySets"
        union all
        select "ObjectID", "Entries", "DefaultDispID", true from "View_VTX_ProtocolSets"
        union all
        select "ObjectID", "Entries", 0, false from "View_VTX_CategorySetTemplates"
        union all
        -- The view does not show which template a row is; the base table does.
        select v."ObjectID", t."Entries", 0, false
            from "VTX_ProtocolSetTemplates" t join "Versions" v on v."ID" = t."VersionID"
            where v."EndViewID" = 2147483647
    ),
    pairs as (
        select s.id, s.has_disps, p.member, p.disp
        from sets s cross join lateral kx.entry_pairs(s.entries) p
    ),
    links (src, dst, n) as (
        select "ObjectID", "ParentID", 1 from "View_VTX_Categories"
        union all
        select "ObjectID", "ParentID", 1 from "View_VTX_Protocols"
        union all
        select distinct id, member, 1 from pairs where member is not null
        union all
        select id, disp, 1 from pairs where has_disps and disp is not null
        union all
        select id, default_disp, 1 from sets where has_disps
        union all
        select "ObjectID", "CategoryID", 1 from "View_VTX_RecategorizedUrls"
        union all
        select "ObjectID", "CategoryID", 1 from "View_VTX_UnfilteredUrls"
        union all
        select "ObjectID", "CategoryID", 1 from "View_VTX_Keywords"
        union all
        select "ObjectID", "CategoryID", 1 from "View_VTX_CategoryNotifications"
        union all
        select "ObjectID", "ProtocolID", 1 from "View_VTX_ProtocolNotifications"
        union all
        select distinct "ObjectID", "FileTypeID", 1 from "View_VTX_FileExtensionSets"
        union all
        select "ObjectID", "TargetID", 1 from "View_VTX_PolicyPeriods"
        union all
        select "ObjectID", "TrafficID", 1 from "View_VTX_PolicyPeriods"
        union all
        select "ObjectID", "ManagingRoleID", 1 from "View_VTX_DirectoryObjects"
        union all
        select "ObjectID", "ManagingRoleID", 1 from "View_VTX_Networks"
        union all
        select "ObjectID", "PolicyID", 1 from "View_VTX_ClientRules"
    )
    select src, dst, sum(n)::integer from links where dst <> 0 group by src, dst
$$;

create function kx.reference_diff()
returns table ("Src" integer, "Dst" integer, "Expected" integer, "Stored" integer, "Problem" text)
language sql stable as $$
    select coalesce(e."Src", r."Src"), coalesce(e."Dst", r."Dst"), e."Count", r."Count",
           case when r."Src" is null then 'missing' when e."Src" is null then 'extra' else 'count' end
    from kx.expected_references() e
         full join "References" r on r."Src" = e."Src" and r."Dst" = e."Dst"
    where r."Src" is null or e."Src" is null or r."Count" is distinct from e."Count"
    order by 1, 2
$$;

create function kx.sync_references() returns bigint
language sql as $$
    with expected as materialized (
        select * from kx.expected_references()
    ),
    removed as (
        delete from "References" r
        where not exists (select 1 from expected e where e."Src" = r."Src" and e."Dst" = r."Dst")
        returning 1
    ),
    written as (
        insert into "References" ("Src", "Dst", "Count")
            select "Src", "Dst", "Count" from expected
            on conflict ("Src", "Dst") do update set "Count" = excluded."Count"
            where "References"."Count" is distinct from excluded."Count"
            returning 1
    )
    select (select count(*) from removed) + (select count(*) from written)
$$;
