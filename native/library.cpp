// libtarnwick is assembled from the subsystems' static libraries; this file only gives the shared library
// a translation unit of its own.
#include "tarnwick.h"
