-- One site of a group that keeps one PostgreSQL database: the login role of the site's
-- server, which owns the site's schema of the same name and nothing else, and the login
-- role of the terminals (veltrano-web and the others), which reads every site's schema.
-- Run as the database server's superuser, in the group's database, once for each site
-- before its server's first start, and again after it (the server creates its tables
-- at that start; only then can the terminals be let into its queues):
--
--   psql -X -d veltrano -v site=site_a -v terminal=terminal -f multi-site.sql
--
-- Names: lower-case letters, digits and _ (the server's connection string names the
-- schema again, unquoted). Each run prints what it did; running it again keeps what is in place.
\set ON_ERROR_STOP on

-- The sites keep to their own schemas: nobody but the superuser works in public.
REVOKE ALL ON SCHEMA public FROM PUBLIC;

SELECT format('CREATE ROLE %I LOGIN', :'site')
 WHERE NOT EXISTS (SELECT FROM pg_roles WHERE rolname = :'site') \gexec
SELECT format('CREATE ROLE %I LOGIN', :'terminal')
 WHERE NOT EXISTS (SELECT FROM pg_roles WHERE rolname = :'terminal') \gexec

-- The server's role owns its schema: it creates its tables, indexes, functions and
-- triggers there at its first start, and renews the triggers at every start.
CREATE SCHEMA IF NOT EXISTS :"site" AUTHORIZATION :"site";

-- The terminals read every table the server creates, now or in a later version, and
-- the sequences behind the automatic ids (lastval() after an insert into a queue says
-- which row it was). Default privileges cannot name tables, so the queues come below.
GRANT USAGE ON SCHEMA :"site" TO :"terminal";
ALTER DEFAULT PRIVILEGES FOR ROLE :"site" IN SCHEMA :"site"
  GRANT SELECT ON TABLES TO :"terminal";
ALTER DEFAULT PRIVILEGES FOR ROLE :"site" IN SCHEMA :"site"
  GRANT SELECT ON SEQUENCES TO :"terminal";

SELECT to_regclass(format('%I.terminal_requests', :'site')) IS NOT NULL
   AND to_regclass(format('%I.terminal_ping_requests', :'site')) IS NOT NULL AS queues \gset
\if :queues
-- Tables that were there before the defaults above (a site that ran on its own first).
GRANT SELECT ON ALL TABLES IN SCHEMA :"site" TO :"terminal";
GRANT SELECT ON ALL SEQUENCES IN SCHEMA :"site" TO :"terminal";
-- Requests and pings are queued; veltrano-web takes its ping back once it is answered
-- or has waited long enough.
GRANT INSERT ON :"site".Terminal_Requests, :"site".Terminal_Ping_Requests TO :"terminal";
GRANT DELETE ON :"site".Terminal_Ping_Requests TO :"terminal";
\echo :site: ready: the terminals may read and queue.
\else
\echo :site: set up: start its server once, then run this again to open its queues.
\endif
