create or replace procedure p() language sql begin atomic insert into t values (1); select case when true then 1 end; end;
commit;
