/* Preloaded into a Wine start: grows the heap up to the address in RS_HEAP_UP_TO before Wine
 * sets up the Windows address space, and says in RS_HEAP_LOG how far it got. With the heap at
 * a fixed start (setarch -R), that is the rare random start that the kernel otherwise chooses. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void heap_up_to(void) {
    const char *to = getenv("RS_HEAP_UP_TO"), *log = getenv("RS_HEAP_LOG");
    if (!to || !log)
        return;
    const uintptr_t target = (uintptr_t)strtoull(to, NULL, 16);
    const uintptr_t start = (uintptr_t)sbrk(0);
    if (start < target)
        sbrk((intptr_t)(target - start)); /* refused where Wine already holds the range */
    FILE *f = fopen(log, "a");
    if (f) {
        fprintf(f, "%#lx -> %#lx\n", (unsigned long)start, (unsigned long)(uintptr_t)sbrk(0));
        fclose(f);
    }
}
