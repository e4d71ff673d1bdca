-- The database installed beside the program. The program only reads and writes
-- rows; every table, index and reference row is made here, by the build, with
-- the sqlite3 command-line tool run from this folder:
--     sqlite3 -bail data.db3 ".read data.sql"
-- Times are 14-digit local-time texts "yyyyMMddhhmmss", so text order is time order.
.bail on

-- The curve workers write while the window reads; WAL keeps readers and the one
-- writer out of each other's way, and the mode stays with the file.
PRAGMA journal_mode=WAL;

CREATE TABLE config (
    code   TEXT PRIMARY KEY NOT NULL,
    code_v TEXT
);
-- The language switch only updates this row, so it has to exist from the start.
INSERT INTO config (code, code_v) VALUES ('LANGUAGE', 'cn');

CREATE TABLE Device (
    device_no       INTEGER PRIMARY KEY NOT NULL,
    device_addr     TEXT,
    device_group_id INTEGER NOT NULL DEFAULT 0,
    device_status   INTEGER NOT NULL DEFAULT 0,
    device_color    TEXT,
    phase           TEXT
);

CREATE TABLE Curve (
    id      INTEGER PRIMARY KEY,
    tm      TEXT,
    address INTEGER,
    device  INTEGER,
    cname   TEXT,
    ename   TEXT,
    value   REAL,
    format  TEXT,
    charge  TEXT,
    rcdtm   TEXT,
    status  TEXT NOT NULL DEFAULT 'Y'
);
-- Newest row of a device (recording tag, start of the history window).
CREATE INDEX curve_device_rcdtm ON Curve (device, rcdtm);
-- Rows of one recording: the history of a device and the current curves.
CREATE INDEX curve_tm_device_rcdtm ON Curve (tm, device, rcdtm);
-- Counting and deleting what is older than the purge cut-off.
CREATE INDEX curve_rcdtm ON Curve (rcdtm);

CREATE TABLE Log (
    device   INTEGER,
    tm       TEXT,
    log_text TEXT
);
CREATE INDEX log_tm ON Log (tm);

CREATE TABLE FaultHis (
    fault_code INTEGER NOT NULL,
    fault_time TEXT NOT NULL,
    fault_name TEXT,
    fault_desc TEXT
);
-- A record read twice from the device is stored once.
CREATE UNIQUE INDEX faulthis_code_time ON FaultHis (fault_code, fault_time);
CREATE INDEX faulthis_time ON FaultHis (fault_time);

CREATE TABLE fault (
    fault_code       INTEGER PRIMARY KEY NOT NULL,
    fault_name       TEXT,
    fault_desc       TEXT,
    affect_output    TEXT NOT NULL DEFAULT 'N',
    fault_resolve    TEXT,
    fault_desc_en    TEXT,
    fault_resolve_en TEXT,
    -- The name shown in English; fault_name is the Chinese one.
    fault_name_en    TEXT
);

-- The fault texts live in faults.csv, which the simulated inverter reads too;
-- it is staged in a temporary table so that nothing of it stays in the file.
.import --csv --schema temp faults.csv fault_csv
INSERT INTO fault (fault_code, fault_name, fault_desc, affect_output, fault_resolve,
                   fault_desc_en, fault_resolve_en, fault_name_en)
SELECT CAST(code AS INTEGER), fault_name, fault_desc, affect_output, fault_resolve,
       fault_desc_en, fault_resolve_en, name_en
FROM temp.fault_csv;
DROP TABLE temp.fault_csv;
