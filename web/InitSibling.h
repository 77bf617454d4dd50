#pragma once
// What a freshly forked connection-pool process does with the resources it
// inherited from the request that forked it.
namespace Main {

// Lets go of the request's resources in the forked process without touching
// them for the parent: closes this process's copy of the browser-session
// lock, forgets the open cache records unwritten, and points every
// descriptor open on a database file (or its journal) at /dev/null, so that
// the database handles this process inherited can no longer reach the
// files. No SQLite call is made. The process must make none either, and
// must leave through _exit.
void initSibling();

}  // namespace Main
