// Tarnwick: opens the main window, serves the platform services and calls App's entry point.
#include "host.h"

int main(int argc, char** argv) {
  return tn::host::runHost(argc, argv, tn::appMain);
}
