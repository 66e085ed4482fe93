delete from "References" where "Src" = 7 and "Dst" = 8;
select été_ from x;