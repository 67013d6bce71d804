-- A site archive on PostgreSQL: the database and the two roles, made once by the site's
-- administrator. Run it with psql as a superuser (or a role with CREATEDB and CREATEROLE):
--
--     psql -X -v ON_ERROR_STOP=1 -f docs/archive-admin.sql
--
-- and give other names than the defaults with -v, for example
--
--     psql -X -v ON_ERROR_STOP=1 -v database=lab_archive -v program_role=lab_kv615 \
--          -v viewer_role=lab_viewer -f docs/archive-admin.sql
--
-- What it makes:
--   database      (kv615_archive)  the archive; no one but the two roles may connect to it
--   program_role  (kv615)          LOGIN, what every PC that downloads loggers connects as. The
--                                  program makes the archive's tables itself the first time it
--                                  opens the empty database (and upgrades them when a newer
--                                  program needs it): this role may create tables in the schema
--                                  public of the archive and owns the tables it makes.
--   viewer_role   (kv615_viewer)   LOGIN, read-only: SELECT on every table the program makes, now
--                                  or later (default privileges). A viewer opens a made archive and
--                                  reads it; an import through it is refused ("may not write").
--   audit_entries                  the audit trail's table, made here and owned by the role that
--                                  runs this script, not by the program's role: an owner may always
--                                  change or drop its own table, so the program's role gets INSERT
--                                  and SELECT on it only. Entries can be appended and read through
--                                  the program, never changed or deleted; viewers may read them.
--                                  The program finds the table made and makes the others around it.
--
-- Passwords are not set here, so that none is left in a file or a shell history. Set them in psql:
--
--     \password kv615
--     \password kv615_viewer
--
-- and keep them on each PC in libpq's password file (~/.pgpass, mode 0600) or service file
-- (pg_service.conf), never in sys.ini: see the README, "A site archive on PostgreSQL".
-- Personal accounts for viewers can be added later as members of the viewer role:
--
--     CREATE ROLE alice LOGIN IN ROLE kv615_viewer;   -- and GRANT CONNECT as below

\set ON_ERROR_STOP on

\if :{?database}
\else
\set database kv615_archive
\endif
\if :{?program_role}
\else
\set program_role kv615
\endif
\if :{?viewer_role}
\else
\set viewer_role kv615_viewer
\endif

CREATE ROLE :"program_role" LOGIN;
CREATE ROLE :"viewer_role" LOGIN;

-- UTF-8 whatever the server's default: logger names and paths may be Chinese.
CREATE DATABASE :"database" ENCODING 'UTF8' TEMPLATE template0;
-- Only the two roles may connect (PUBLIC may by default, and make temporary tables).
REVOKE ALL ON DATABASE :"database" FROM PUBLIC;
GRANT CONNECT ON DATABASE :"database" TO :"program_role", :"viewer_role";

\connect :"database"

-- The tables live in the schema public. PUBLIC may use it but not create in it (the default since
-- PostgreSQL 15; older servers let anyone create there, which this takes back).
REVOKE ALL ON SCHEMA public FROM PUBLIC;
GRANT USAGE, CREATE ON SCHEMA public TO :"program_role";
GRANT USAGE ON SCHEMA public TO :"viewer_role";

-- Whatever table the program's role makes in public, now or in a later upgrade, viewers may read.
ALTER DEFAULT PRIVILEGES FOR ROLE :"program_role" IN SCHEMA public GRANT SELECT ON TABLES TO :"viewer_role";

-- The audit trail, append-only for the program. The same columns as the program would make
-- (src/archive/uArchiveDialect.cpp); numbers are given by the program under a lock, without holes.
CREATE TABLE audit_entries (seq BIGINT PRIMARY KEY, token TEXT NOT NULL UNIQUE, at_utc TEXT NOT NULL,
    computer TEXT NOT NULL, account TEXT NOT NULL, program_version TEXT NOT NULL, serial TEXT NOT NULL,
    action TEXT NOT NULL, details TEXT NOT NULL, prev_hash CHAR(64) NOT NULL, hash CHAR(64) NOT NULL);
REVOKE ALL ON audit_entries FROM PUBLIC;
GRANT SELECT, INSERT ON audit_entries TO :"program_role";
GRANT SELECT ON audit_entries TO :"viewer_role";

-- An archive made before the audit trail (schema version 1) gets the table from the program when
-- the program's role opens it, owned by that role. To make such a trail append-only as well, run
-- as the administrator once it is there:
--     ALTER TABLE audit_entries OWNER TO <administrator>;
--     GRANT SELECT, INSERT ON audit_entries TO kv615;  GRANT SELECT ON audit_entries TO kv615_viewer;

\echo 'Made the archive database' :"database" 'with the roles' :"program_role" 'and' :"viewer_role"
\echo 'Set their passwords with \\password; the program makes the tables when it first opens the archive.'
