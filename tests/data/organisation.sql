-- The organisation's tables as the tests keep them in SQLite, reached through the SQLite3 ODBC
-- driver. Only the columns the program reads or writes; visitor ids are 64-bit (13 digits).
create table leave_message (
    id integer primary key,
    organ_id integer not null,
    name text,
    phone text,
    email text,
    theme text,
    content text,
    time text,
    statu integer
);

create table remark (
    id integer primary key autoincrement,
    re_content text,
    re_name text,
    re_time datetime,
    lm_id integer,
    statu text
);

create table vis_remark (
    id integer primary key autoincrement,
    visitor_id bigint,
    orgUser_id integer,
    organ_id integer,
    vis_name text,
    sex integer,
    mobile text,
    phone text,
    email text,
    qq text,
    address text,
    annotation text
);

create table orgUser (
    id integer primary key,
    orgUser_name text,
    phone text,
    orguser_pwd text
);
