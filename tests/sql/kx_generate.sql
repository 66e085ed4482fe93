-- Seeded generator of policy databases, and the damage it can inflict.
-- Loaded after db/schema/vxpolicy.sql and tests/sql/kx_functions.sql.
--
--   kx.generate(seed, size = 'demo') -> number of objects
--       Fills an empty policy database with a consistent set of objects:
--       every reference that kx.expected_references() names is stored with
--       its count, and nothing else. size names a row of kx.sizes ('tiny',
--       'demo', 'bench', 'large', 'huge'); add rows for other shapes. About a tenth
--       of the objects also carry an earlier, ended version whose values
--       differ from the live one.
--   kx.inflict(kind, n = null) -> number of damaged places
--       Damages up to n places (default: the size's damage_per_kind) of the
--       kind named and records each in the manifest kx.damage. Places already
--       in the manifest are never picked again, so one damage never hides
--       another.
--   kx.inflict_all() -> number of damaged places, every kind in turn
--   kx.damage_kinds() -> the kinds, in the order kx.inflict_all uses
--   kx.touched(id) -> whether the manifest names id (view kx.touched: all such IDs)
--   kx.set_entries(id, entries)   sets the "Entries" of the live version of a
--       category set or protocol set
--
-- The kinds, and where each shows (src/dst/object_id of the manifest row):
--   missing_from_set     a pair taken out of a category set's "Entries", with
--                        its references (object_id = src = set, dst = category)
--   empty_entries        a set's "Entries" emptied, references left (object_id = set)
--   one_element_entries  a set's "Entries" cut to its first element, references left
--   blank_after_comma    a blank put after the second comma of "Entries"
--                        (dst = the member behind the blank), references left
--   dangling_entry       a member of a set's "Entries" replaced by an ID without
--                        a live version, references moved along (dst = that ID)
--   name_without_en_us   a "Name" without its "en-US" part, or cut to the bare
--                        English name
--   ended_live           an object's live version ended (object_id)
--   dangling_id          for one object of each link column of kx.links
--                        ("ParentID", "CategoryID", "TargetID", ...; not file
--                        types) the link set to an ID without a live version,
--                        references moved along (src = object, dst = that ID,
--                        note = the column); n does not apply
--   dangling_reference   a reference row from or to an ID without a live version
--   missing_reference    a reference row deleted
--   wrong_count          a "Count" raised by 1 or 2, or lowered by 1
--   count_zero           a "Count" set to 0
--   count_null           a "Count" set to NULL
--   extra_reference      a reference row that no object explains
-- IDs without a live version are either objects of the right type whose only
-- version has ended, or IDs from 900000001 up that no object has.
--
-- Randomness comes from hashing the seed with the object IDs, not from
-- random(): the same seed and size give the same database whatever plans the
-- server chooses.

create table kx.sizes (
    size text primary key,
    categories integer not null,
    top_categories integer not null,
    protocols integer not null,
    protocol_groups integer not null,
    protocols_with_parent real not null,
    category_dispositions integer not null,
    protocol_dispositions integer not null,
    category_sets integer not null,
    protocol_sets integer not null,
    -- Members per set and template; null: every set lists every category
    -- (protocol), in an order of its own.
    set_members_min integer,
    set_members_max integer,
    category_templates integer not null,
    protocol_templates integer not null,
    roles integer not null,
    policies integer not null,
    client_rules integer not null,
    directory_objects integer not null,
    networks integer not null,
    policy_periods integer not null,
    recategorized_urls integer not null,
    unfiltered_urls integer not null,
    keywords integer not null,
    category_notifications integer not null,
    protocol_notifications integer not null,
    file_types integer not null,
    file_extension_sets integer not null,
    history real not null,
    damage_per_kind integer not null
);

insert into kx.sizes values
--   size     cat  top  prot  grp  w/par cd pd  cs    ps    min  max  ct  pt  role pol  rule   dir    net    pp    rurl   uurl   kw     cn    pn    ft   fs   hist dmg
    ('tiny',  8,   3,   6,    2,   0.5,  3, 2,  4,    3,    null,null,1,  1,  2,   2,   3,     6,     3,     2,    2,     2,     3,     2,    2,    4,   2,   0.2, 1),
    ('demo',  60,  12,  80,   8,   0.6,  6, 4,  20,   15,   null,null,4,  3,  12,  10,  60,    400,   100,   20,   40,    30,    80,    15,   10,   30,  8,   0.1, 3),
    ('bench', 200, 30,  300,  25,  0.6,  8, 5,  1000, 1000, null,null,20, 20, 200, 500, 25000, 80000, 20000, 1000, 2000,  1000,  3000,  200,  200,  100, 50,  0.1, 5),
    ('large', 5000,300, 20000,1000,0.6,  12,8,  1000, 1000, 20,  250, 50, 50, 500, 1000,25000, 80000, 20000, 2000, 20000, 10000, 30000, 1000, 1000, 300, 100, 0.1, 5),
    -- For benchmarks only, never in CI: the bench shape with a million
    -- directory objects (about 1.56 million objects, 3 million references).
    ('huge',  200, 30,  300,  25,  0.6,  8, 5,  1000, 1000, null,null,20, 20, 200, 5000,250000,1000000,200000,1000,2000,1000,  3000,  200,  200,  100, 50,  0.1, 5);

-- What kx.generate was last asked for; the damage functions take the seed
-- from here.
create table kx.generated (
    seed integer not null,
    size text not null
);

-- The damage manifest.
create table kx.damage (
    kind text not null,
    object_id integer,
    src integer,
    dst integer,
    note text
);

-- The link columns of the base tables: each refers to one object of
-- target_type, which holds a reference to it.
create table kx.links (
    base text not null,
    col text not null,
    target_type integer not null
);
insert into kx.links (base, col, target_type) values
    ('VTX_Categories', 'ParentID', 54), ('VTX_Protocols', 'ParentID', 64),
    ('VTX_RecategorizedUrls', 'CategoryID', 54), ('VTX_UnfilteredUrls', 'CategoryID', 54),
    ('VTX_Keywords', 'CategoryID', 54), ('VTX_CategoryNotifications', 'CategoryID', 54),
    ('VTX_ProtocolNotifications', 'ProtocolID', 55), ('VTX_FileExtensionSetTypes', 'FileTypeID', 72),
    ('VTX_PolicyPeriods', 'TargetID', 56), ('VTX_PolicyPeriods', 'TrafficID', 57),
    ('VTX_ClientRules', 'PolicyID', 52), ('VTX_DirectoryObjects', 'ManagingRoleID', 51),
    ('VTX_Networks', 'ManagingRoleID', 51);

-- A number in [0, 1) fixed by seed, salt and key.
create function kx.u(seed integer, salt integer, key bigint) returns double precision
language sql immutable parallel safe as $$
    select (hashint8extended(key, seed::bigint * 1000003 + salt) & 2147483647)::double precision / 2147483648.0
$$;

-- An integer in [0, n) fixed by seed, salt and key.
create function kx.pick(seed integer, salt integer, key bigint, n integer) returns integer
language sql immutable parallel safe as $$
    select least(floor(kx.u(seed, salt, key) * n)::integer, greatest(n - 1, 0))
$$;

-- Words for the names of categories: German, English, French.
create function kx.category_words() returns text[]
language sql immutable as $$
    select array[
        ['Erwachsene', 'Adult', 'Adulte'], ['Gluecksspiel', 'Gambling', 'Jeux'],
        ['Nachrichten', 'News', 'Actualites'], ['Sport', 'Sports', 'Sports'],
        ['Einkaufen', 'Shopping', 'Achats'], ['Soziale Netzwerke', 'Social Networking', 'Reseaux sociaux'],
        ['Streaming', 'Streaming Media', 'Diffusion'], ['Reisen', 'Travel', 'Voyages'],
        ['Spiele', 'Games', 'Jeux video'], ['Finanzen', 'Finance', 'Finance'],
        ['Bildung', 'Education', 'Education'], ['Gesundheit', 'Health', 'Sante'],
        ['Waffen', 'Weapons', 'Armes'], ['Drogen', 'Drugs', 'Drogues'],
        ['Jobsuche', 'Job Search', 'Emploi'], ['Werbung', 'Advertising', 'Publicite']]
$$;

create function kx.protocol_words() returns text[]
language sql immutable as $$
    select array['HTTP', 'HTTPS', 'FTP', 'SMTP', 'IMAP', 'POP3', 'SSH', 'Telnet', 'RDP', 'BitTorrent',
                 'eDonkey', 'Skype', 'IRC', 'XMPP', 'DNS', 'SNMP', 'NNTP', 'RTSP']
$$;

-- Members of sets or templates for kx.generate: the rows of gen_pairs for
-- n_sets sets from set_first, drawing members from a block of n_members IDs
-- and dispositions from a block of n_disps IDs (the first disposition is the
-- most used).
create function kx.gen_set_pairs(seed integer, salt integer, set_first integer, n_sets integer,
                                 member_first integer, n_members integer, disp_first integer,
                                 n_disps integer, members_min integer, members_max integer)
returns void
language plpgsql as $$
begin
    if members_min is null then
        insert into gen_pairs (set_id, ord, member, disp)
            select s, kx.u(seed, salt, s::bigint * 1000003 + m), m,
                   disp_first + floor(kx.u(seed, salt + 1, s::bigint * 1000003 + m) ^ 2 * n_disps)::integer
            from generate_series(set_first, set_first + n_sets - 1) s,
                 generate_series(member_first, member_first + n_members - 1) m;
    else
        insert into gen_pairs (set_id, ord, member, disp)
            select distinct on (s, m) s, j, m,
                   disp_first + floor(kx.u(seed, salt + 1, s::bigint * 1000003 + m) ^ 2 * n_disps)::integer
            from generate_series(set_first, set_first + n_sets - 1) s,
                 lateral generate_series(1, least(n_members, members_min
                     + kx.pick(seed, salt + 2, s, members_max - members_min + 1))) j,
                 lateral (select member_first + kx.pick(seed, salt + 3, s::bigint * 1000003 + j, n_members) as m) x
            order by s, m, j;
    end if;
end
$$;

create function kx.generate(seed integer, size_name text default 'demo') returns bigint
language plpgsql as $$
declare
    p kx.sizes;
    nxt integer := 1000;
    g integer;  -- the global context
    role0 integer; pol0 integer; rule0 integer; dir0 integer; net0 integer;
    cat0 integer; grp0 integer; prot0 integer; cd0 integer; pd0 integer;
    cs0 integer; ps0 integer; ct0 integer; pt0 integer; pp0 integer;
    ru0 integer; uu0 integer; kw0 integer; cn0 integer; pn0 integer; ft0 integer; fs0 integer;
    top_roles integer;
    live constant integer := 200000000;   -- live version ID = live + object ID
    earlier constant integer := 100000000;    -- earlier version ID = earlier + object ID
    base text;
    link kx.links;
    total bigint;
begin
    select * into p from kx.sizes s where s.size = size_name;
    if not found then
        raise exception 'unknown size "%" (see kx.sizes)', size_name;
    end if;
    if exists (select 1 from "VersionedObjects") then
        raise exception 'kx.generate needs an empty policy database';
    end if;
    delete from kx.generated;
    insert into kx.generated (seed, size) values (seed, size_name);

    -- One block of consecutive IDs per kind.
    g := nxt; nxt := nxt + 1;
    cd0 := nxt; nxt := nxt + p.category_dispositions;
    pd0 := nxt; nxt := nxt + p.protocol_dispositions;
    cat0 := nxt; nxt := nxt + p.categories;
    grp0 := nxt; nxt := nxt + p.protocol_groups;
    prot0 := nxt; nxt := nxt + p.protocols;
    ct0 := nxt; nxt := nxt + p.category_templates;
    pt0 := nxt; nxt := nxt + p.protocol_templates;
    role0 := nxt; nxt := nxt + p.roles;
    cs0 := nxt; nxt := nxt + p.category_sets;
    ps0 := nxt; nxt := nxt + p.protocol_sets;
    pol0 := nxt; nxt := nxt + p.policies;
    pp0 := nxt; nxt := nxt + p.policy_periods;
    rule0 := nxt; nxt := nxt + p.client_rules;
    ru0 := nxt; nxt := nxt + p.recategorized_urls;
    uu0 := nxt; nxt := nxt + p.unfiltered_urls;
    kw0 := nxt; nxt := nxt + p.keywords;
    cn0 := nxt; nxt := nxt + p.category_notifications;
    pn0 := nxt; nxt := nxt + p.protocol_notifications;
    ft0 := nxt; nxt := nxt + p.file_types;
    fs0 := nxt; nxt := nxt + p.file_extension_sets;
    dir0 := nxt; nxt := nxt + p.directory_objects;
    net0 := nxt; nxt := nxt + p.networks;

    -- Roles: a fifth are top-level, the others belong to one of those.
    top_roles := greatest(1, p.roles / 5);
    create temp table gen_roles (id integer primary key, path integer[]) on commit drop;
    insert into gen_roles
        select r, case when r < role0 + top_roles then array[g]
                       else array[g, role0 + kx.pick(seed, 1, r, top_roles)] end
        from generate_series(role0, role0 + p.roles - 1) r;

    -- Every object: type, owning role (0: none), audit name, path.
    create temp table gen_objects (id integer primary key, type integer, owner integer, audit text,
                                   path integer[]) on commit drop;
    create temp table gen_pairs (set_id integer, ord double precision, member integer, disp integer)
        on commit drop;

    insert into gen_objects values (g, 50, 0, 'Global context', '{}');
    insert into gen_objects
        select id, 51, 0, format('Administrators %s', id), path from gen_roles;
    insert into gen_objects
        select i, t, 0, format(audit, i), array[g]
        from (values (cd0, p.category_dispositions, 63, 'Category disposition %s'),
                     (pd0, p.protocol_dispositions, 65, 'Protocol disposition %s'),
                     (cat0, p.categories, 54, 'Category %s'),
                     (grp0, p.protocol_groups, 64, 'Protocol group %s'),
                     (prot0, p.protocols, 55, 'Protocol %s'),
                     (ct0, p.category_templates, 58, 'Category filter template %s'),
                     (pt0, p.protocol_templates, 59, 'Protocol filter template %s'),
                     (ru0, p.recategorized_urls, 60, 'http://www%s.example.com/'),
                     (uu0, p.unfiltered_urls, 61, 'http://open%s.example.com/'),
                     (kw0, p.keywords, 62, 'keyword%s'),
                     (cn0, p.category_notifications, 79, 'Category notification %s'),
                     (pn0, p.protocol_notifications, 80, 'Protocol notification %s'),
                     (ft0, p.file_types, 72, 'File type %s'),
                     (fs0, p.file_extension_sets, 73, 'File extension set %s')) k(f0, cnt, t, audit),
             generate_series(f0, f0 + cnt - 1) i;
    -- Objects that a role administers lie in its scope.
    insert into gen_objects
        select i, t, r.id, format(audit, i), r.path || r.id
        from (values (cs0, p.category_sets, 56, 'Category filter %s', 2),
                     (ps0, p.protocol_sets, 57, 'Protocol filter %s', 3),
                     (pol0, p.policies, 52, 'Policy %s', 4),
                     (pp0, p.policy_periods, 66, 'Policy period %s', 5),
                     (rule0, p.client_rules, 53, 'Client rule %s', 6),
                     (dir0, p.directory_objects, 68, 'CN=User %s,OU=Staff,DC=example,DC=com', 7),
                     (net0, p.networks, 67, 'Network %s', 8)) k(f0, cnt, t, audit, salt),
             generate_series(f0, f0 + cnt - 1) i,
             gen_roles r
        where r.id = role0 + kx.pick(seed, salt, i, p.roles);

    insert into "VersionedObjects" ("ID", "TypeID", "AuditName", "Path")
        select id, type, audit, path from gen_objects order by id;
    -- Some objects were edited once: an earlier version ended in view 2.
    insert into "Versions" ("ID", "ObjectID", "StartViewID", "EndViewID")
        select earlier + id, id, 1, 2 from gen_objects where kx.u(seed, 9, id) < p.history order by id;
    insert into "Versions" ("ID", "ObjectID", "StartViewID", "EndViewID")
        select live + id, id, case when kx.u(seed, 9, id) < p.history then 2 else 1 end, 2147483647
        from gen_objects order by id;

    -- Set and template members.
    perform kx.gen_set_pairs(seed, 20, cs0, p.category_sets, cat0, p.categories, cd0, p.category_dispositions,
                             p.set_members_min, p.set_members_max);
    perform kx.gen_set_pairs(seed, 30, ps0, p.protocol_sets, prot0, p.protocols, pd0, p.protocol_dispositions,
                             p.set_members_min, p.set_members_max);
    perform kx.gen_set_pairs(seed, 40, ct0, p.category_templates, cat0, p.categories, cd0,
                             p.category_dispositions, p.set_members_min, p.set_members_max);
    perform kx.gen_set_pairs(seed, 50, pt0, p.protocol_templates, prot0, p.protocols, pd0,
                             p.protocol_dispositions, p.set_members_min, p.set_members_max);
    create temp table gen_entries on commit drop as
        select set_id, string_agg(member || ',' || disp, ',' order by ord, member) as entries
        from gen_pairs group by set_id;
    create unique index on gen_entries (set_id);
    -- Default disposition: mostly the most used one, sometimes another, sometimes none.
    create temp table gen_sets on commit drop as
        select o.id, o.type,
               case when o.type in (58, 59) then 0
                    when kx.u(seed, 60, o.id) < 0.05 then 0
                    when kx.u(seed, 60, o.id) < 0.85 then case when o.type = 56 then cd0 else pd0 end
                    when o.type = 56 then cd0 + kx.pick(seed, 61, o.id, p.category_dispositions)
                    else pd0 + kx.pick(seed, 61, o.id, p.protocol_dispositions) end as default_disp,
               coalesce(e.entries, '') as entries
        from gen_objects o left join gen_entries e on e.set_id = o.id
        where o.type in (56, 57, 58, 59);

    -- Base tables.
    insert into "VTX_GlobalContext" ("VersionID", "Extensions")
        select live + g, coalesce(string_agg(i::text, ',' order by i), '')
        from generate_series(fs0, fs0 + p.file_extension_sets - 1) i;
    insert into "VTX_Roles" ("VersionID", "ObjectPath", "Name", "CatsToRCs", "CSTemplateID", "PSTemplateID")
        select live + r.id,
               '/Roles' || (select string_agg('/' || x, '' order by o) from unnest(r.path[2:] || r.id)
                                with ordinality u(x, o)),
               format('de-DE,Administratoren %s,en-US,Administrators %s,fr-FR,Administrateurs %s',
                      r.id, r.id, r.id),
               (select coalesce(string_agg(c::text, ',' order by c), '')
                from (select distinct cat0 + kx.pick(seed, 71, r.id::bigint * 8 + k, p.categories) as c
                      from generate_series(1, kx.pick(seed, 70, r.id, 4)) k) x),
               case when kx.u(seed, 72, r.id) < 0.1 or p.category_templates = 0 then 0
                    else ct0 + kx.pick(seed, 73, r.id, p.category_templates) end,
               case when kx.u(seed, 74, r.id) < 0.1 or p.protocol_templates = 0 then 0
                    else pt0 + kx.pick(seed, 75, r.id, p.protocol_templates) end
        from gen_roles r;
    insert into "VTX_CategoryDispositions" ("VersionID", "Name")
        select live + i, (array['Allow', 'Block', 'Warn', 'Quota', 'Log'])[1 + (i - cd0) % 5] || ' ' || i
        from generate_series(cd0, cd0 + p.category_dispositions - 1) i;
    insert into "VTX_ProtocolDispositions" ("VersionID", "Name")
        select live + i, (array['Allow', 'Block', 'Log'])[1 + (i - pd0) % 3] || ' ' || i
        from generate_series(pd0, pd0 + p.protocol_dispositions - 1) i;
    insert into "VTX_Categories" ("VersionID", "Name", "ParentID", "ObjectPath")
        select live + i, format('de-DE,%s %s,en-US,%s %s,fr-FR,%s %s', w[wk][1], i, w[wk][2], i, w[wk][3], i),
               parent,
               case when parent = 0 then format('/Categories/%s %s', w[wk][2], i)
                    else format('/Categories/%s/%s %s', parent, w[wk][2], i) end
        from generate_series(cat0, cat0 + p.categories - 1) i,
             lateral (select case when i < cat0 + p.top_categories then 0
                                  else cat0 + kx.pick(seed, 80, i, p.top_categories) end as parent,
                             kx.category_words() as w, 1 + kx.pick(seed, 81, i, 16) as wk) x;
    insert into "VTX_Protocols" ("VersionID", "Name", "ParentID", "ObjectPath")
        select live + i, format('de-DE,%s %s,en-US,%s %s', w, i, w, i), parent,
               case when parent = 0 then format('/Protocols/%s %s', w, i)
                    else format('/Protocols/%s/%s %s', parent, w, i) end
        from generate_series(prot0, prot0 + p.protocols - 1) i,
             lateral (select case when p.protocol_groups > 0 and kx.u(seed, 90, i) < p.protocols_with_parent
                                  then grp0 + kx.pick(seed, 91, i, p.protocol_groups) else 0 end as parent,
                             (kx.protocol_words())[1 + kx.pick(seed, 92, i, 18)] as w) x;
    insert into "VTX_CategorySets" ("VersionID", "ObjectPath", "Name", "Entries", "DefaultDispID")
        select live + id, format('/CategorySets/%s', id),
               format('de-DE,Kategorienfilter %s,en-US,Category filter %s,fr-FR,Filtre %s', id, id, id),
               entries, default_disp
        from gen_sets where type = 56;
    insert into "VTX_ProtocolSets" ("VersionID", "ObjectPath", "Name", "Entries", "DefaultDispID")
        select live + id, format('/ProtocolSets/%s', id),
               format('de-DE,Protokollfilter %s,en-US,Protocol filter %s', id, id), entries, default_disp
        from gen_sets where type = 57;
    insert into "VTX_CategorySetTemplates" ("VersionID", "Entries")
        select live + id, entries from gen_sets where type = 58;
    insert into "VTX_ProtocolSetTemplates" ("VersionID", "Entries")
        select live + id, entries from gen_sets where type = 59;
    insert into "VTX_RecategorizedUrls" ("VersionID", "Url", "CategoryID")
        select live + i, format('http://www%s.example.com/', i), cat0 + kx.pick(seed, 100, i, p.categories)
        from generate_series(ru0, ru0 + p.recategorized_urls - 1) i;
    insert into "VTX_UnfilteredUrls" ("VersionID", "Url", "CategoryID")
        select live + i, format('http://open%s.example.com/', i), cat0 + kx.pick(seed, 101, i, p.categories)
        from generate_series(uu0, uu0 + p.unfiltered_urls - 1) i;
    insert into "VTX_Keywords" ("VersionID", "Keyword", "CategoryID")
        select live + i, format('keyword%s', i), cat0 + kx.pick(seed, 102, i, p.categories)
        from generate_series(kw0, kw0 + p.keywords - 1) i;
    insert into "VTX_CategoryNotifications" ("VersionID", "CategoryID")
        select live + i, cat0 + kx.pick(seed, 103, i, p.categories)
        from generate_series(cn0, cn0 + p.category_notifications - 1) i;
    insert into "VTX_ProtocolNotifications" ("VersionID", "ProtocolID")
        select live + i, prot0 + kx.pick(seed, 104, i, p.protocols)
        from generate_series(pn0, pn0 + p.protocol_notifications - 1) i;
    insert into "VTX_PolicyPeriods" ("VersionID", "TargetID", "TrafficID")
        select live + i, cs0 + kx.pick(seed, 105, i, p.category_sets), ps0 + kx.pick(seed, 106, i, p.protocol_sets)
        from generate_series(pp0, pp0 + p.policy_periods - 1) i;
    insert into "VTX_ClientRules" ("VersionID", "PolicyID")
        select live + i, pol0 + kx.pick(seed, 107, i, p.policies)
        from generate_series(rule0, rule0 + p.client_rules - 1) i;
    insert into "VTX_DirectoryObjects" ("VersionID", "ManagingRoleID", "ClientRuleID", "Name")
        select live + o.id, o.owner, rule0 + kx.pick(seed, 108, o.id, p.client_rules),
               format('CN=User %s,OU=Site %s,DC=example,DC=com', o.id, o.owner)
        from gen_objects o where o.type = 68;
    insert into "VTX_Networks" ("VersionID", "ManagingRoleID", "ClientRuleID", "Name")
        select live + o.id, o.owner, rule0 + kx.pick(seed, 109, o.id, p.client_rules),
               format('10.%s.%s.0/24', (o.id / 256) % 256, o.id % 256)
        from gen_objects o where o.type = 67;
    insert into "VTX_FileExtensionSets" ("VersionID", "Name")
        select live + i, format('File extension set %s', i)
        from generate_series(fs0, fs0 + p.file_extension_sets - 1) i;
    insert into "VTX_FileExtensionSetTypes" ("VersionID", "FileTypeID")
        select distinct live + i, ft0 + kx.pick(seed, 111, i::bigint * 8 + k, p.file_types)
        from generate_series(fs0, fs0 + p.file_extension_sets - 1) i,
             lateral generate_series(1, 1 + kx.pick(seed, 110, i, 6)) k;

    -- Earlier versions: copies of the live rows, then given other values
    -- that only a reader ignoring the live rule would see.
    for base in select k.base from kx.kinds k where k.base is not null order by k.type_id loop
        execute format('insert into %1$I select (jsonb_populate_record(null::%1$I, to_jsonb(b) '
                       '|| jsonb_build_object(''VersionID'', b."VersionID" - $1))).* from %1$I b '
                       'where b."VersionID" - $1 in (select "ID" from "Versions" where "EndViewID" = 2)', base)
            using live - earlier;
    end loop;
    insert into "VTX_FileExtensionSetTypes"
        select "VersionID" - (live - earlier), "FileTypeID" from "VTX_FileExtensionSetTypes"
        where "VersionID" - (live - earlier) in (select "ID" from "Versions" where "EndViewID" = 2);
    update "VTX_Categories" set "Name" = 'en-US,Earlier name', "ParentID" = 0 where "VersionID" < live;
    update "VTX_Protocols" set "Name" = 'en-US,Earlier name', "ParentID" = 0 where "VersionID" < live;
    update "VTX_CategorySets" set "Entries" = regexp_replace("Entries", '^[^,]*,[^,]*,?', '')
        where "VersionID" < live;
    update "VTX_ProtocolSets" set "Entries" = regexp_replace("Entries", '^[^,]*,[^,]*,?', '')
        where "VersionID" < live;
    update "VTX_DirectoryObjects" set "ManagingRoleID" = 0 where "VersionID" < live;
    update "VTX_Networks" set "ClientRuleID" = 0 where "VersionID" < live;
    update "VTX_ClientRules" set "PolicyID" = 0 where "VersionID" < live;
    update "VTX_Keywords" set "CategoryID" = 0 where "VersionID" < live;
    update "VTX_PolicyPeriods" set "TargetID" = "TrafficID", "TrafficID" = "TargetID" where "VersionID" < live;

    -- The reference counts, as the service keeps them.
    create temp table gen_links (src integer, dst integer) on commit drop;
    for link in select * from kx.links loop
        execute format('insert into gen_links select "VersionID" - $1, %1$I from %2$I'
                       ' where %1$I <> 0 and "VersionID" > $1', link.col, link.base)
            using live;
    end loop;
    insert into "References" ("Src", "Dst", "Count")
        select src, dst, sum(n)::integer from (
            select distinct set_id as src, member as dst, 1 as n from gen_pairs
            union all
            select p2.set_id, p2.disp, 1 from gen_pairs p2 join gen_sets s on s.id = p2.set_id
                where s.type in (56, 57)
            union all
            select id, default_disp, 1 from gen_sets where default_disp <> 0
            union all
            select src, dst, 1 from gen_links
        ) r
        group by src, dst
        order by src, dst;

    -- New versions and views continue after the generated ones.
    perform setval(pg_get_serial_sequence('"Versions"', 'ID'), (select max("ID") from "Versions"));
    perform setval('kx.views', 2);

    select count(*) into total from gen_objects;
    drop table gen_roles, gen_objects, gen_pairs, gen_entries, gen_sets, gen_links;
    return total;
end
$$;

create function kx.damage_kinds() returns setof text
language sql immutable as $$
    select unnest(array['missing_from_set', 'empty_entries', 'one_element_entries', 'blank_after_comma',
                        'dangling_entry', 'name_without_en_us', 'ended_live', 'dangling_id',
                        'dangling_reference', 'missing_reference', 'wrong_count', 'count_zero', 'count_null',
                        'extra_reference', 'balanced_pair'])
$$;

-- IDs that the manifest names; damage leaves them alone from then on.
create view kx.touched as
    select object_id as id from kx.damage where object_id is not null
    union select src from kx.damage where src is not null
    union select dst from kx.damage where dst is not null;

create function kx.touched(id integer) returns boolean
language sql stable as $$
    select exists (select 1 from kx.touched t where t.id = touched.id)
$$;

-- An ID without a live version for damage number k: every other one is a
-- new object of type type_id whose only version has ended, the others are
-- IDs that no object has.
create function kx.dead_id(k integer, type_id integer) returns integer
language plpgsql as $$
declare
    id integer;
begin
    if k % 2 = 1 then
        return 900000000 + (select count(*) from kx.damage)::integer + 1;
    end if;
    select coalesce(max("ID"), 0) + 1 into id from "VersionedObjects" where "ID" < 900000000;
    perform kx.object(id, type_id, format('Deleted object %s', id), '{}');
    perform kx.end_live(id);
    return id;
end
$$;

-- The live "Entries" of a category set or protocol set, and its base table.
create function kx.set_table(id integer) returns text
language sql stable as $$
    select case o."TypeID" when 56 then 'VTX_CategorySets' when 57 then 'VTX_ProtocolSets' end
    from "VersionedObjects" o where o."ID" = id
$$;

create function kx.set_entries(id integer, entries text) returns void
language plpgsql as $$
begin
    execute format('update %I set "Entries" = $1 where "VersionID" = $2', kx.set_table(id))
        using entries, kx.live_version(id);
end
$$;

create function kx.inflict(kind text, n integer default null) returns integer
language plpgsql as $$
declare
    seed integer := coalesce((select g.seed from kx.generated g limit 1), 0);
    salt integer := hashtext(kind);
    done integer := 0;
    hit record;
    link kx.links;
    obj integer;
    old_dst integer;
    dead integer;
    e text[];
    variant text;
begin
    if kind not in (select kx.damage_kinds()) then
        raise exception 'unknown damage kind "%"', kind;
    end if;
    n := coalesce(n, (select s.damage_per_kind from kx.sizes s join kx.generated g on g.size = s.size), 3);

    if kind = 'missing_from_set' then
        for hit in
            select s."ObjectID" as set_id, s."Entries" as entries, x.member, x.disp, x.k
            from (select c."ObjectID", c."Entries" from "View_VTX_CategorySets" c
                  where c."ObjectID" not in (select id from kx.touched)
                  order by kx.u(seed, salt, c."ObjectID") limit n) s,
                 lateral (select p.member, p.disp, p.k from kx.entry_pairs(s."Entries") with ordinality p(member, disp, k)
                          where p.member in (select "ObjectID" from "View_VTX_Categories")
                            and p.member not in (select id from kx.touched)
                          order by kx.u(seed, salt, s."ObjectID"::bigint * 1000003 + p.member) limit 1) x
            order by kx.u(seed, salt, s."ObjectID")
        loop
            e := string_to_array(hit.entries, ',');
            perform kx.set_entries(hit.set_id, array_to_string(e[1:2 * hit.k - 2] || e[2 * hit.k + 1:], ','));
            delete from "References" where "Src" = hit.set_id and "Dst" = hit.member;
            update "References" set "Count" = "Count" - 1 where "Src" = hit.set_id and "Dst" = hit.disp;
            delete from "References" where "Src" = hit.set_id and "Dst" = hit.disp and "Count" <= 0;
            insert into kx.damage values (kind, hit.set_id, hit.set_id, hit.member,
                                          format('pair %s,%s taken out', hit.member, hit.disp));
            done := done + 1;
        end loop;

    elsif kind in ('empty_entries', 'one_element_entries', 'blank_after_comma', 'dangling_entry') then
        for hit in
            select s.id, s.entries, s.type
            from (select "ObjectID" as id, "Entries" as entries, 'category set' as type from "View_VTX_CategorySets"
                  union all
                  select "ObjectID", "Entries", 'protocol set' from "View_VTX_ProtocolSets") s
            where s.id not in (select id from kx.touched)
              and array_length(string_to_array(s.entries, ','), 1) >= 4
            order by kx.u(seed, salt, s.id) limit n
        loop
            e := string_to_array(hit.entries, ',');
            if kind = 'empty_entries' then
                perform kx.set_entries(hit.id, '');
                insert into kx.damage values (kind, hit.id, hit.id, null, hit.type);
            elsif kind = 'one_element_entries' then
                perform kx.set_entries(hit.id, e[1]);
                insert into kx.damage values (kind, hit.id, hit.id, null, hit.type || ', entries ' || e[1]);
            elsif kind = 'blank_after_comma' then
                perform kx.set_entries(hit.id, e[1] || ',' || e[2] || ', ' || array_to_string(e[3:], ','));
                insert into kx.damage values (kind, hit.id, hit.id, e[3]::integer, hit.type);
            else
                dead := kx.dead_id(done, case hit.type when 'category set' then 54 else 55 end);
                perform kx.set_entries(hit.id, array_to_string(array[dead::text] || e[2:], ','));
                delete from "References" where "Src" = hit.id and "Dst" = e[1]::integer;
                insert into "References" values (hit.id, dead, 1);
                insert into kx.damage values (kind, hit.id, hit.id, dead,
                                              format('%s, member %s replaced', hit.type, e[1]));
            end if;
            done := done + 1;
        end loop;

    elsif kind = 'name_without_en_us' then
        for hit in
            select o."ID" as id, k.base, x."Name" as name
            from "VersionedObjects" o join kx.kinds k on k.type_id = o."TypeID",
                 lateral (select "Name" from "View_VTX_Categories" where "ObjectID" = o."ID"
                          union all select "Name" from "View_VTX_Protocols" where "ObjectID" = o."ID"
                          union all select "Name" from "View_VTX_Roles" where "ObjectID" = o."ID"
                          union all select "Name" from "View_VTX_CategorySets" where "ObjectID" = o."ID"
                          union all select "Name" from "View_VTX_ProtocolSets" where "ObjectID" = o."ID") x
            where o."TypeID" in (51, 54, 55, 56, 57) and o."ID" not in (select id from kx.touched)
              and x."Name" like '%en-US,%'
            order by row_number() over (partition by o."TypeID" order by kx.u(seed, salt, o."ID")),
                     kx.u(seed, salt + 1, o."TypeID")
            limit n
        loop
            variant := case when done % 2 = 0
                            then btrim(regexp_replace(hit.name, 'en-US,[^,]*,?', ''), ',')
                            else kx.english(hit.name) end;
            execute format('update %I set "Name" = $1 where "VersionID" = $2', hit.base)
                using variant, kx.live_version(hit.id);
            insert into kx.damage values (kind, hit.id, null, null, variant);
            done := done + 1;
        end loop;

    elsif kind = 'ended_live' then
        for hit in
            select o."ID" as id, t."AuditName" as type
            from "VersionedObjects" o join "TypeToTable" t on t."TypeID" = o."TypeID"
                 join "Versions" v on v."ObjectID" = o."ID" and v."EndViewID" = 2147483647
            where o."TypeID" in (53, 54, 55, 60, 61, 62, 66, 67, 68, 73, 79, 80)
              and exists (select 1 from "References" r where r."Src" = o."ID")
              and o."ID" not in (select id from kx.touched)
            order by row_number() over (partition by o."TypeID" order by kx.u(seed, salt, o."ID")),
                     kx.u(seed, salt + 1, o."TypeID")
            limit n
        loop
            perform kx.end_live(hit.id);
            insert into kx.damage values (kind, hit.id, null, null, hit.type);
            done := done + 1;
        end loop;

    elsif kind = 'dangling_id' then
        -- One object for each link column.
        for link in select * from kx.links l where l.col <> 'FileTypeID'
                    order by kx.u(seed, salt + 1, hashtext(l.base || l.col)) loop
            obj := null;
            execute format('select v."ObjectID", b.%1$I from %2$I b join "Versions" v on v."ID" = b."VersionID"'
                           ' where v."EndViewID" = 2147483647 and b.%1$I <> 0'
                           ' and v."ObjectID" not in (select id from kx.touched)'
                           ' and b.%1$I not in (select id from kx.touched)'
                           ' and exists (select 1 from "References" x'
                           '             where x."Src" = v."ObjectID" and x."Dst" = b.%1$I)'
                           ' order by kx.u($1, $2, v."ObjectID") limit 1', link.col, link.base)
                into obj, old_dst using seed, salt;
            continue when obj is null;
            dead := kx.dead_id(done, link.target_type);
            execute format('update %I set %I = $1 where "VersionID" = $2', link.base, link.col)
                using dead, kx.live_version(obj);
            update "References" set "Dst" = dead where "Src" = obj and "Dst" = old_dst;
            insert into kx.damage values (kind, obj, obj, dead, format('%s %s -> %s', link.col, old_dst, dead));
            done := done + 1;
        end loop;

    elsif kind = 'dangling_reference' then
        for hit in
            select v."ObjectID" as id
            from "Versions" v
            where v."EndViewID" = 2147483647 and v."ObjectID" not in (select id from kx.touched)
              and exists (select 1 from "References" x where x."Src" = v."ObjectID")
            order by kx.u(seed, salt, v."ObjectID") limit n
        loop
            dead := kx.dead_id(done, 54);
            if done % 2 = 0 then
                insert into "References" values (hit.id, dead, 1);
                insert into kx.damage values (kind, hit.id, hit.id, dead, 'to an ID without a live version');
            else
                insert into "References" values (dead, hit.id, 1);
                insert into kx.damage values (kind, hit.id, dead, hit.id, 'from an ID without a live version');
            end if;
            done := done + 1;
        end loop;

    elsif kind in ('missing_reference', 'wrong_count', 'count_zero', 'count_null') then
        -- Spread over the kinds of referring objects.
        for hit in
            select x."Src" as src, x."Dst" as dst, x."Count" as count
            from "References" x join "VersionedObjects" o on o."ID" = x."Src"
            where x."Count" is not null and x."Src" not in (select id from kx.touched)
              and x."Dst" not in (select id from kx.touched)
            order by row_number() over (partition by o."TypeID"
                                        order by kx.u(seed, salt, x."Src"::bigint * 1000003 + x."Dst")),
                     kx.u(seed, salt + 1, o."TypeID")
            limit n
        loop
            if kind = 'missing_reference' then
                delete from "References" where "Src" = hit.src and "Dst" = hit.dst;
                insert into kx.damage values (kind, hit.src, hit.src, hit.dst, format('count was %s', hit.count));
            else
                variant := case kind when 'count_zero' then '0'
                                     when 'count_null' then null
                                     when 'wrong_count' then
                                         case when done % 3 = 2 and hit.count > 1 then hit.count - 1
                                              else hit.count + 1 + done % 2 end::text end;
                update "References" set "Count" = variant::integer where "Src" = hit.src and "Dst" = hit.dst;
                insert into kx.damage values (kind, hit.src, hit.src, hit.dst,
                                              format('count %s -> %s', hit.count, coalesce(variant, 'NULL')));
            end if;
            done := done + 1;
        end loop;

    elsif kind = 'extra_reference' then
        for hit in
            select s.id, d.id as dst
            from (select o."ID" as id
                  from "VersionedObjects" o join "Versions" v on v."ObjectID" = o."ID"
                  where v."EndViewID" = 2147483647 and o."ID" not in (select id from kx.touched)
                    and exists (select 1 from "References" x where x."Src" = o."ID")
                  order by row_number() over (partition by o."TypeID" order by kx.u(seed, salt, o."ID")),
                           kx.u(seed, salt + 1, o."TypeID")
                  limit n) s,
                 lateral (select c."ObjectID" as id
                          from (select "ObjectID" from "View_VTX_Categories"
                                union all select "ObjectID" from "View_VTX_Protocols"
                                union all select "ObjectID" from "View_VTX_Roles") c
                          where c."ObjectID" <> s.id and c."ObjectID" not in (select id from kx.touched)
                            and not exists (select 1 from "References" x
                                            where x."Src" = s.id and x."Dst" = c."ObjectID")
                          order by kx.u(seed, salt, s.id::bigint * 1000003 + c."ObjectID") limit 1) d
        loop
            continue when hit.dst in (select id from kx.touched);
            insert into "References" values (hit.id, hit.dst, 1);
            insert into kx.damage values (kind, hit.id, hit.id, hit.dst, 'no object explains it');
            done := done + 1;
        end loop;

    elsif kind = 'balanced_pair' then
        -- Damage whose counts cancel out: on one category or protocol, the
        -- row of one referrer is deleted and another referrer's "Count" is
        -- raised by one, so every sum stays as it was. The referrers are
        -- objects no analysis balances itself (no category, protocol or
        -- set), so the pair shows on this object alone. The manifest row
        -- names the raised referrer as object_id, the deleted one as src.
        --
        -- The pairs where "References" differs from what the live objects
        -- imply are read once: a stored row with "Count" 1 that is not among
        -- them is one its referrer implies once. (Asking the expected
        -- references row by row of "References" takes many minutes on a
        -- bench-sized database.)
        create temp table gen_uneven on commit drop as select "Src" as src, "Dst" as dst from kx.reference_diff();
        create index on gen_uneven (src, dst);
        analyze gen_uneven;
        create temp table gen_uneven_ids on commit drop as
            select dst as id from gen_uneven union select src from gen_uneven;
        create temp table gen_filter_ids on commit drop as
            select "ObjectID" as id, false as protocol from "View_VTX_Categories"
            union all select "ObjectID", true from "View_VTX_Protocols";
        create temp table gen_set_ids on commit drop as
            select "ObjectID" as id from "View_VTX_CategorySets"
            union all select "ObjectID" from "View_VTX_ProtocolSets";
        analyze gen_uneven_ids;
        analyze gen_filter_ids;
        analyze gen_set_ids;
        for hit in
            select r.dst,
                   (array_agg(r.src order by kx.u(seed, salt, r.src::bigint * 1000003 + r.dst)))[1:2] as srcs
            from (select x."Src" as src, x."Dst" as dst, f.protocol
                  from "References" x
                  join gen_filter_ids f on f.id = x."Dst"
                  where x."Count" = 1
                    and not exists (select 1 from gen_uneven u where u.src = x."Src" and u.dst = x."Dst")
                    and x."Src" not in (select id from gen_filter_ids)
                    and x."Src" not in (select id from gen_set_ids)
                    and x."Src" not in (select id from kx.touched)
                    and x."Dst" not in (select id from kx.touched)) r
            group by r.dst, r.protocol having count(*) >= 2
            -- First the objects whose rows are as their referrers imply, so
            -- that no earlier damage moves their balance (after damage to a
            -- set that lists every category there are none); categories and
            -- protocols in turn.
            order by r.dst in (select id from gen_uneven_ids),
                     row_number() over (partition by r.protocol order by kx.u(seed, salt + 1, r.dst)),
                     r.protocol
        loop
            exit when done >= n;
            -- A referrer of several objects is damaged on one of them only.
            continue when kx.touched(hit.srcs[1]) or kx.touched(hit.srcs[2]);
            delete from "References" where "Src" = hit.srcs[1] and "Dst" = hit.dst;
            update "References" set "Count" = "Count" + 1 where "Src" = hit.srcs[2] and "Dst" = hit.dst;
            insert into kx.damage values (kind, hit.srcs[2], hit.srcs[1], hit.dst,
                                          format('%s -> %s deleted, %s -> %s counted 2', hit.srcs[1], hit.dst,
                                                 hit.srcs[2], hit.dst));
            done := done + 1;
        end loop;
        drop table gen_uneven, gen_uneven_ids, gen_filter_ids, gen_set_ids;
    end if;
    return done;
end
$$;

create function kx.inflict_all() returns integer
language plpgsql as $$
declare
    kind text;
    done integer := 0;
begin
    for kind in select kx.damage_kinds() loop
        if kind = 'missing_reference' then
            -- One missing row for every kind of referring object (clients,
            -- client rules, categories, sets, ...), so that every analysis
            -- has a missing reference to find.
            done := done + kx.inflict(kind, greatest(
                (select s.damage_per_kind from kx.sizes s join kx.generated g on g.size = s.size),
                (select count(distinct o."TypeID")::integer
                 from "References" x join "VersionedObjects" o on o."ID" = x."Src")));
        else
            done := done + kx.inflict(kind);
        end if;
    end loop;
    return done;
end
$$;
