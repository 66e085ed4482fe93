insert into "References" ("Src", "Dst", "Count") values (100, 10, 1); 
insert into "References" ("Src", "Dst", "Count") values (13, 12, 1); 
insert into "References" ("Src", "Dst", "Count") values (300, 13, 1); 
