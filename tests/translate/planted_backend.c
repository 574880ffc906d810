/* Stands in for a ggml backend library someone dropped into a folder. Loading it runs its
 * constructor, which appends the library's own path to PELORIN_PLANTED_LOADED. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

static void record(void) __attribute__((constructor));

static void record(void)
{
    Dl_info info;
    if (!dladdr((void *)&record, &info) || !info.dli_fname)
        return;
    const char *before = getenv("PELORIN_PLANTED_LOADED");
    char list[4096];
    snprintf(list, sizeof list, "%s%s;", before ? before : "", info.dli_fname);
    setenv("PELORIN_PLANTED_LOADED", list, 1);
}
