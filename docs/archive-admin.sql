-- A site archive on PostgreSQL: the database, the two roles and the audit trail, made by the site's
-- administrator. Run it with psql as a superuser:
--
--     psql -X -v ON_ERROR_STOP=1 -f docs/archive-admin.sql
--
-- and give other names than the defaults with -v, for example
--
--     psql -X -v ON_ERROR_STOP=1 -v database=lab_archive -v program_role=lab_kv615 \
--          -v viewer_role=lab_viewer -f docs/archive-admin.sql
--
-- Run it again, with the same names, on an archive made before: it makes what is missing and
-- upgrades the audit trail to the form below, keeping every entry and the archive's data. A
-- program that finds the trail in an older form refuses to open the archive until this has run.
--
-- What it makes:
--   database      (kv615_archive)  the archive; no one but the two roles may connect to it
--   program_role  (kv615)          LOGIN, what every PC that downloads loggers connects as. The
--                                  program makes the archive's other tables itself the first time
--                                  it opens the empty database (and upgrades them when a newer
--                                  program needs it): this role may create tables in the schema
--                                  public of the archive and owns the tables it makes.
--   viewer_role   (kv615_viewer)   LOGIN, read-only: SELECT on every table the program makes, now
--                                  or later (default privileges), and on the trail. A viewer opens
--                                  a made archive and reads it; an import through it is refused.
--   audit_entries, audit_head,     the audit trail, owned by the role that runs this script. Every
--   audit_append()                 PC holds the program role's password, so that role may not write
--                                  the trail's tables at all: it calls audit_append (SECURITY
--                                  DEFINER), which locks the head row, numbers the entry after the
--                                  last one, records the server's clock and the database role
--                                  (session_user) beside what the program says, and computes the
--                                  hashes over the exact text it is given. The program's role may
--                                  call it and read the entries; viewers may read them. No role but
--                                  this one may lock or change the head row, so no session of a
--                                  viewer can hold appends up.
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

SELECT NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = :'program_role') AS make_program_role,
       NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = :'viewer_role') AS make_viewer_role,
       NOT EXISTS (SELECT FROM pg_catalog.pg_database WHERE datname = :'database') AS make_database \gset

\if :make_program_role
CREATE ROLE :"program_role" LOGIN;
\endif
\if :make_viewer_role
CREATE ROLE :"viewer_role" LOGIN;
\endif

\if :make_database
-- UTF-8 whatever the server's default: logger names and paths may be Chinese.
CREATE DATABASE :"database" ENCODING 'UTF8' TEMPLATE template0;
\endif
-- Only the two roles may connect (PUBLIC may by default, and make temporary tables).
REVOKE ALL ON DATABASE :"database" FROM PUBLIC;
GRANT CONNECT ON DATABASE :"database" TO :"program_role", :"viewer_role";

\connect :"database"

-- All of the rest, or none of it.
BEGIN;

-- The tables live in the schema public. PUBLIC may use it but not create in it (the default since
-- PostgreSQL 15; older servers let anyone create there, which this takes back).
REVOKE ALL ON SCHEMA public FROM PUBLIC;
GRANT USAGE, CREATE ON SCHEMA public TO :"program_role";
GRANT USAGE ON SCHEMA public TO :"viewer_role";

-- Whatever table the program's role makes in public, now or in a later upgrade, viewers may read.
ALTER DEFAULT PRIVILEGES FOR ROLE :"program_role" IN SCHEMA public GRANT SELECT ON TABLES TO :"viewer_role";

-- The audit trail's entries, the same columns on every engine (src/archive/uArchiveSql.h). An
-- older trail is kept as it is and gets the two columns of this form: server_utc and db_role.
CREATE TABLE IF NOT EXISTS public.audit_entries (seq BIGINT PRIMARY KEY, token TEXT NOT NULL UNIQUE,
    at_utc TEXT NOT NULL, computer TEXT NOT NULL, account TEXT NOT NULL, program_version TEXT NOT NULL,
    serial TEXT NOT NULL, action TEXT NOT NULL, details TEXT NOT NULL, prev_hash CHAR(64) NOT NULL,
    hash CHAR(64) NOT NULL, server_utc TEXT NOT NULL DEFAULT '', db_role TEXT NOT NULL DEFAULT '');
ALTER TABLE public.audit_entries ADD COLUMN IF NOT EXISTS server_utc TEXT NOT NULL DEFAULT '',
    ADD COLUMN IF NOT EXISTS db_role TEXT NOT NULL DEFAULT '';

-- The one row appends lock, and the head as the last append left it.
CREATE TABLE IF NOT EXISTS public.audit_head (one BOOLEAN PRIMARY KEY DEFAULT true CHECK (one),
    seq BIGINT NOT NULL, hash CHAR(64) NOT NULL);

-- A trail made by an older program, or a table of these names made by the program's role, may be
-- that role's: it becomes this role's, and whatever that role hung on it would act on every entry.
DO $check$
BEGIN
    IF EXISTS (SELECT FROM pg_catalog.pg_trigger
               WHERE tgrelid IN ('public.audit_entries'::regclass, 'public.audit_head'::regclass)
                 AND NOT tgisinternal)
       OR EXISTS (SELECT FROM pg_catalog.pg_rules
                  WHERE schemaname = 'public' AND tablename IN ('audit_entries', 'audit_head')) THEN
        RAISE EXCEPTION 'audit_entries or audit_head has triggers or rules this script did not make: '
                        'look at them, drop them, and run the script again';
    END IF;
END
$check$;
ALTER TABLE public.audit_entries OWNER TO CURRENT_USER;
ALTER TABLE public.audit_head OWNER TO CURRENT_USER;

DELETE FROM public.audit_head;
INSERT INTO public.audit_head (one, seq, hash)
SELECT true, COALESCE(MAX(seq), 0),
       COALESCE((SELECT hash FROM public.audit_entries ORDER BY seq DESC LIMIT 1), repeat('0', 64))
FROM public.audit_entries;

-- Appends one entry and returns it; an entry whose token is there already is returned as it is
-- (the program sends a queued entry again after a kill between sending and forgetting it). The
-- hash is the one the program verifies (AuditCanonicalBytes, src/archive/uAuditTrail.h): SHA-256
-- over every column but hash, in table order, each as its UTF-8 byte count in decimal, ':', the
-- bytes and ';'. Only pg_catalog is searched, so nothing the program's role makes in public can
-- stand in for what this function calls.
CREATE OR REPLACE FUNCTION public.audit_append(p_token TEXT, p_at_utc TEXT, p_computer TEXT, p_account TEXT,
        p_program_version TEXT, p_serial TEXT, p_action TEXT, p_details TEXT)
    RETURNS SETOF public.audit_entries
    LANGUAGE plpgsql VOLATILE SECURITY DEFINER
    SET search_path = pg_catalog, pg_temp
AS $append$
DECLARE
    e public.audit_entries%ROWTYPE;
BEGIN
    IF num_nulls(p_token, p_at_utc, p_computer, p_account, p_program_version, p_serial, p_action, p_details) > 0
       OR btrim(p_token) = '' THEN
        RAISE EXCEPTION 'an audit entry needs a token and every field (empty text where there is nothing)'
            USING ERRCODE = 'null_value_not_allowed';
    END IF;
    -- Held until the caller's transaction ends: appends take turns, and numbers have no holes.
    PERFORM 1 FROM public.audit_head FOR UPDATE;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'the audit trail has no head row: run docs/archive-admin.sql again';
    END IF;
    SELECT * INTO e FROM public.audit_entries WHERE token = p_token;
    IF FOUND THEN
        RETURN NEXT e;
        RETURN;
    END IF;
    SELECT a.seq + 1, a.hash INTO e.seq, e.prev_hash FROM public.audit_entries a ORDER BY a.seq DESC LIMIT 1;
    IF NOT FOUND THEN
        e.seq := 1;
        e.prev_hash := repeat('0', 64);
    END IF;
    e.token := p_token;
    e.at_utc := p_at_utc;
    e.computer := p_computer;
    e.account := p_account;
    e.program_version := p_program_version;
    e.serial := p_serial;
    e.action := p_action;
    e.details := p_details;
    e.server_utc := to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"Z"');
    e.db_role := session_user;
    SELECT encode(sha256(string_agg(convert_to(length(b)::text || ':', 'UTF8') || b || convert_to(';', 'UTF8'),
                                    ''::bytea ORDER BY n)), 'hex')
      INTO e.hash
      FROM unnest(ARRAY[e.seq::text, e.token, e.at_utc, e.computer, e.account, e.program_version, e.serial,
                        e.action, e.details, e.prev_hash::text, e.server_utc, e.db_role])
           WITH ORDINALITY AS f(field, n),
           LATERAL (SELECT convert_to(f.field, 'UTF8') AS b) AS bytes;
    INSERT INTO public.audit_entries (seq, token, at_utc, computer, account, program_version, serial, action,
                                      details, prev_hash, hash, server_utc, db_role)
    VALUES (e.seq, e.token, e.at_utc, e.computer, e.account, e.program_version, e.serial, e.action, e.details,
            e.prev_hash, e.hash, e.server_utc, e.db_role);
    UPDATE public.audit_head SET seq = e.seq, hash = e.hash;
    RETURN NEXT e;
END
$append$;
ALTER FUNCTION public.audit_append(TEXT, TEXT, TEXT, TEXT, TEXT, TEXT, TEXT, TEXT) OWNER TO CURRENT_USER;

-- What each role may do with the trail: the program's role call the function and read, viewers
-- read, nobody else anything (an older trail let the program's role insert).
REVOKE ALL ON public.audit_entries, public.audit_head FROM PUBLIC, :"program_role", :"viewer_role";
GRANT SELECT ON public.audit_entries TO :"program_role", :"viewer_role";
REVOKE ALL ON FUNCTION public.audit_append(TEXT, TEXT, TEXT, TEXT, TEXT, TEXT, TEXT, TEXT)
    FROM PUBLIC, :"program_role", :"viewer_role";
GRANT EXECUTE ON FUNCTION public.audit_append(TEXT, TEXT, TEXT, TEXT, TEXT, TEXT, TEXT, TEXT) TO :"program_role";

COMMIT;

\echo 'The archive database' :"database" 'with the roles' :"program_role" 'and' :"viewer_role" 'and its audit trail are ready.'
\echo 'Set new roles'' passwords with \\password; the program makes its tables when it first opens the archive.'
