-- The per-agent database template. The build turns this file into Bin/UserData.mdb; the sign-in copies
-- that template to Users/<uid>/UserData.mdb when the agent has no database yet.
-- Visitor ids are texts: "0123" must come back as "0123" and 13-digit ids must keep every digit.

CREATE TABLE visitor (
    vid       TEXT,
    name      TEXT,
    theDate   TEXT,
    theTime   TEXT,
    ip        TEXT,
    address   TEXT,
    phone     TEXT,
    tel       TEXT,
    info      TEXT,
    email     TEXT,
    sex       INTEGER,
    theCount  INTEGER,
    oldMan    INTEGER,
    date_time TEXT
);
-- The receive thread and the note editor both check for a visitor before inserting it; the index keeps
-- that race from storing one visitor twice.
CREATE UNIQUE INDEX visitor_vid ON visitor (vid);

CREATE TABLE chat (
    vid       TEXT,
    theDate   TEXT,
    theTime   TEXT,
    name      TEXT,
    userName  TEXT,
    theText   TEXT,
    theType   INTEGER,
    date_time TEXT
);
-- Pages and exports read one visitor's lines in stored order.
CREATE INDEX chat_vid_time ON chat (vid, date_time);

CREATE TABLE track (
    vid      TEXT,
    theDate  TEXT,
    theTime  TEXT,
    title    TEXT,
    url      TEXT,
    theType  INTEGER
);
CREATE INDEX track_vid ON track (vid);
