start transaction isolation level serializable;
select 1;
rollback prepared 'x';
