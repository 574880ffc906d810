/* peakrss COMMAND ARGS...: runs the command and writes its peak resident set to standard error
 * as the last line, "peak_rss_kb=N". The benchmark cannot ask the kernel itself: a child it
 * spawns inherits its large address space's high-water mark at exec, so every figure would be
 * at least the benchmark's own size. Forked from this small program, the floor is tiny. */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const pid_t pid = fork();
    if (pid < 0)
        return 2;
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid)
        return 2;
    fprintf(stderr, "\npeak_rss_kb=%ld\n", usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}
