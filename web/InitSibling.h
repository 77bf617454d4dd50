#pragma once
// What a freshly forked connection-pool process does with the resources it
// inherited from the request that forked it.
namespace Main {

// Lets go of the request's resources in the forked process without touching
// them for the parent: closes this process's copy of the browser-session
// lock, and points every descriptor open on a database file (or its
// journal) at /dev/null, so that nothing this process does can read or
// write the databases. No SQLite call is made and no record is written; the
// process must still leave through _exit.
void initSibling();

}  // namespace Main
