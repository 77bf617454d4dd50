#include "startup/MainLine.h"

int main(int argc, char** argv) { return Main::run(argc, argv); }
