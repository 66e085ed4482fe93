BEGIN;
insert into "References" ("Src", "Dst", "Count") values (1, 2, 1); 
COMMIT;