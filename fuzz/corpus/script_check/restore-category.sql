update "VTX_CategorySets" set "Entries" = "Entries" || ',1040,2' where "VersionID" = (select "ID" from "View_VTX_CategorySets" where "ObjectID" = 5000);
insert into "References" ("Src", "Dst", "Count") values (5000, 1040, 1);
update "References" set "Count" = "Count" + 1	where "Src" = 5000 and "Dst" = 2;