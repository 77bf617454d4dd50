/*
 * Calls Database::useFromOneThreadOnly before anything else, then hands Main::run's status back as
 * the exit status.
 */
#include "managerdb/Database.h"
#include "startup/MainLine.h"

int main(int argc, char** argv) {
  Database::useFromOneThreadOnly();
  return Main::run(argc, argv);
}
