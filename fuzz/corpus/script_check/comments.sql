-- Repair script saved by Kestrane
/* clients without their rule set */
insert into "References" ("Src", "Dst", "Count") values (4711, 4712, 1); 
-- later
