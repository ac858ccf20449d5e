// Probe run in child processes by the frame tests: choices made once per process.
//   frame_probe env       prints the pool size, the thread count and the kernel row
//   frame_probe keys      uses up the process's thread-specific keys, then asks for the slot table
//   frame_probe slots     asks for more slot indices than there are slots
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "kernel_table.h"
#include "tarnwick.h"
#include "thread_pool.h"
#include "tls_slots.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (std::strcmp(argv[1], "env") == 0) {
    std::printf("pool=%d threads=%d path=%s hw=%u\n", tn::thread_pool().size(), tn_get_threads(),
                tn_cpu_path(), std::thread::hardware_concurrency());
    return 0;
  }
  if (std::strcmp(argv[1], "keys") == 0) {
    pthread_key_t key;
    while (pthread_key_create(&key, nullptr) == 0) {
    }
    tn::tls_slots(1);
    return 0;
  }
  if (std::strcmp(argv[1], "slots") == 0) {
    for (int i = 0; i < 200; ++i) tn::tls_slot_index_new();
    return 0;
  }
  return 2;
}
