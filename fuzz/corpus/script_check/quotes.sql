select 'it''s; not', "a ""b"";", E'back\'; slash', 'plain\'; x';
