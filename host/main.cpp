// Tarnwick: opens the main window and loads the application library.
#include "main_window.h"

int main(int argc, char** argv) {
  return tn::host::runHost(argc, argv, tn::appMain);
}
