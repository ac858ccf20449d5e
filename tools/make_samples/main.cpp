// Writes the built-in samples and their manifest into the folder given as the only argument.
#include <exception>
#include <iostream>

#include "samples.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_samples <output folder>\n";
    return 2;
  }
  try {
    tn::samples::writeSamples(argv[1]);
  } catch (const std::exception& e) {
    std::cerr << "make_samples: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
