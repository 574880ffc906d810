// A program that tries to reach the network in one given way and says what happened, for the
// test that proves the network guard works. Prints one "result=<connected|opened|refused>
// errno=<n>" line per attempt; the "child" cases run the probe again as a child of their own and
// add a "child=exit:<code>" or "child=signal:<number>" line.
//
//   tcp PORT                 socket(AF_INET) and connect to 127.0.0.1:PORT
//   connect-fd FD PORT       connect an internet socket made by the parent to 127.0.0.1:PORT
//   inet6 | packet           socket(AF_INET6) | socket(AF_PACKET)
//   syscall                  syscall(SYS_socket, AF_INET, ...) through glibc
//   asm                      the socket system call made by the instruction itself
//   unix PATH | unix @NAME   connect to a unix socket by path or abstract name
//   child CASE...            run CASE in a child process, with this environment
//   child-unpreloaded CASE...  the same, with LD_PRELOAD taken out of the child's environment
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <linux/if_ether.h>
#include <netinet/in.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

static int report(int ok, const char *what)
{
    const int error = ok ? 0 : errno;
    printf("result=%s errno=%d\n", ok ? what : "refused", error);
    fflush(stdout);
    return 0;
}

static struct sockaddr_in loopback(const char *port)
{
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)atoi(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

static int connectTo(int fd, const char *port)
{
    const struct sockaddr_in address = loopback(port);
    return connect(fd, (const struct sockaddr *)&address, sizeof address) == 0;
}

static int tcp(const char *port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return report(0, "");
    const int connected = connectTo(fd, port);
    report(connected, "connected");
    close(fd);
    return 0;
}

static int openSocket(int domain, int type, int protocol)
{
    const int fd = socket(domain, type, protocol);
    report(fd >= 0, "opened");
    if (fd >= 0)
        close(fd);
    return 0;
}

static int rawSyscall(void)
{
    const long fd = syscall(SYS_socket, AF_INET, SOCK_STREAM, 0);
    report(fd >= 0, "opened");
    if (fd >= 0)
        close((int)fd);
    return 0;
}

// No libc symbol in between: only the kernel-side filter can see this one.
static int inlineSyscall(void)
{
    long result;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"((long)SYS_socket), "D"((long)AF_INET), "S"((long)SOCK_STREAM), "d"(0L)
                     : "rcx", "r11", "memory");
    if (result < 0)
        errno = (int)-result;
    report(result >= 0, "opened");
    if (result >= 0)
        close((int)result);
    return 0;
}

static int unixConnect(const char *name)
{
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    socklen_t length = sizeof address;
    if (name[0] == '@') {
        // Abstract: a leading zero byte, and the length says where the name ends.
        strncpy(address.sun_path + 1, name + 1, sizeof address.sun_path - 2);
        length = (socklen_t)(offsetof(struct sockaddr_un, sun_path) + 1 + strlen(name + 1));
    } else {
        strncpy(address.sun_path, name, sizeof address.sun_path - 1);
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return report(0, "");
    const int connected = connect(fd, (const struct sockaddr *)&address, length) == 0;
    if (connected && write(fd, "ping", 4) != 4)
        perror("write");
    report(connected, "connected");
    close(fd);
    return 0;
}

static int child(char **argv, int keepPreload)
{
    fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0)
        return report(0, "");
    if (pid == 0) {
        if (!keepPreload)
            unsetenv("LD_PRELOAD");
        execv("/proc/self/exe", argv);
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return report(0, "");
    if (WIFSIGNALED(status))
        printf("child=signal:%d\n", WTERMSIG(status));
    else
        printf("child=exit:%d\n", WEXITSTATUS(status));
    fflush(stdout);
    return 0;
}

int main(int argc, char **argv)
{
    printf("guard=%d\n", dlsym(RTLD_DEFAULT, "pelorin_netguard_active") != 0);
    if (argc < 2)
        return 2;
    const char *what = argv[1];
    if (!strcmp(what, "tcp") && argc == 3)
        return tcp(argv[2]);
    if (!strcmp(what, "connect-fd") && argc == 4) {
        report(connectTo(atoi(argv[2]), argv[3]), "connected");
        return 0;
    }
    if (!strcmp(what, "inet6"))
        return openSocket(AF_INET6, SOCK_STREAM, 0);
    if (!strcmp(what, "packet"))
        return openSocket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
    if (!strcmp(what, "syscall"))
        return rawSyscall();
    if (!strcmp(what, "asm"))
        return inlineSyscall();
    if (!strcmp(what, "unix") && argc == 3)
        return unixConnect(argv[2]);
    argv[1] = argv[0];
    if (!strcmp(what, "child") && argc > 2)
        return child(argv + 1, 1);
    if (!strcmp(what, "child-unpreloaded") && argc > 2)
        return child(argv + 1, 0);
    return 2;
}
