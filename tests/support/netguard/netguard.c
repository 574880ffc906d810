// A network guard for the test suite, loaded with LD_PRELOAD.
//
// Two layers refuse the ways out of the machine:
//  - interposed socket/connect/sendto/sendmsg/sendmmsg and glibc's syscall() refuse internet and
//    packet sockets and any destination that is not an AF_UNIX address;
//  - a seccomp filter, installed by the constructor and inherited across fork and exec, traps
//    socket(2) for those families even when the call bypasses the symbols above (libc-internal
//    calls, inline system calls, children started without LD_PRELOAD).
// A refused call returns -1 with errno EACCES and creates or connects nothing. Every attempt is
// recorded with its stack in $PELORIN_NETGUARD_LOG and on stderr. Left out: io_uring and the
// 32-bit socketcall entry, which nothing here uses.
//
// Everything a record needs is formatted by hand into stack buffers and written with write(2):
// the SIGSYS handler runs inside whatever the program was doing, so it may not take locks or
// allocate.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <stddef.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#ifndef SYS_SECCOMP
#define SYS_SECCOMP 1 // si_code of a SIGSYS raised by a seccomp filter
#endif

#define EXPORT __attribute__((visibility("default")))

static char exePath[512] = "?";
// Copied at start-up: the signal handler must not walk the environment while it may change.
static char logPath[1024];
static int seccompInstalled;

// ---------------------------------------------------------------------------------------------
// Formatting into a fixed buffer, async-signal-safe.

typedef struct
{
    char bytes[1024];
    size_t used;
} Line;

static void put(Line *line, const char *text)
{
    while (*text && line->used + 1 < sizeof line->bytes)
        line->bytes[line->used++] = *text++;
}

static void putChar(Line *line, char c)
{
    if (line->used + 1 < sizeof line->bytes)
        line->bytes[line->used++] = c;
}

static void putNumber(Line *line, unsigned long value, unsigned base)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value && n < (int)sizeof digits);
    while (n > 0)
        putChar(line, digits[--n]);
}

static void putSigned(Line *line, long value)
{
    if (value < 0) {
        putChar(line, '-');
        putNumber(line, 0UL - (unsigned long)value, 10);
        return;
    }
    putNumber(line, (unsigned long)value, 10);
}

static void putFamily(Line *line, int family)
{
    switch (family) {
    case AF_UNIX: put(line, "AF_UNIX"); return;
    case AF_INET: put(line, "AF_INET"); return;
    case AF_INET6: put(line, "AF_INET6"); return;
    case AF_PACKET: put(line, "AF_PACKET"); return;
    case AF_NETLINK: put(line, "AF_NETLINK"); return;
    case AF_UNSPEC: put(line, "AF_UNSPEC"); return;
    default:
        put(line, "family#");
        putSigned(line, family);
    }
}

// The destination as a person would write it: 127.0.0.1:8080, [0:0:0:0:0:0:0:1]:443.
static void putAddress(Line *line, const struct sockaddr *address, socklen_t length)
{
    if (!address || length < sizeof(sa_family_t)) {
        put(line, "-");
        return;
    }
    if (address->sa_family == AF_INET && length >= sizeof(struct sockaddr_in)) {
        const struct sockaddr_in *in4 = (const struct sockaddr_in *)address;
        const unsigned char *b = (const unsigned char *)&in4->sin_addr;
        for (int i = 0; i < 4; ++i) {
            if (i)
                putChar(line, '.');
            putNumber(line, b[i], 10);
        }
        putChar(line, ':');
        putNumber(line, ntohs(in4->sin_port), 10);
        return;
    }
    if (address->sa_family == AF_INET6 && length >= sizeof(struct sockaddr_in6)) {
        const struct sockaddr_in6 *in6 = (const struct sockaddr_in6 *)address;
        const unsigned char *b = in6->sin6_addr.s6_addr;
        putChar(line, '[');
        for (int i = 0; i < 16; i += 2) {
            if (i)
                putChar(line, ':');
            putNumber(line, (unsigned long)(b[i] << 8 | b[i + 1]), 16);
        }
        put(line, "]:");
        putNumber(line, ntohs(in6->sin6_port), 10);
        return;
    }
    if (address->sa_family == AF_PACKET && length >= sizeof(struct sockaddr_ll)) {
        put(line, "ifindex ");
        putSigned(line, ((const struct sockaddr_ll *)address)->sll_ifindex);
        return;
    }
    put(line, "-");
}

// ---------------------------------------------------------------------------------------------
// Records.

static void writeAll(int fd, const char *bytes, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes += n;
        size -= (size_t)n;
    }
}

static int openLog(void)
{
    if (!logPath[0])
        return -1;
    return open(logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

static void startLine(Line *line, const char *kind)
{
    line->used = 0;
    put(line, "pelorin-netguard: ");
    put(line, kind);
    put(line, " pid=");
    putNumber(line, (unsigned long)getpid(), 10);
    put(line, " exe=");
    put(line, exePath);
}

// Appends the line to the log and, when toStderr, to stderr; a violation also gets the stack.
static void emit(Line *line, int withStack, int toStderr)
{
    putChar(line, '\n');
    void *frames[48];
    const int depth = withStack ? backtrace(frames, 48) : 0;
    const int logFd = openLog();
    if (logFd >= 0) {
        writeAll(logFd, line->bytes, line->used);
        if (depth > 0)
            backtrace_symbols_fd(frames, depth, logFd);
        close(logFd);
    }
    if (toStderr) {
        writeAll(STDERR_FILENO, line->bytes, line->used);
        if (depth > 0)
            backtrace_symbols_fd(frames, depth, STDERR_FILENO);
    }
}

static void recordViolation(const char *call, int family, const struct sockaddr *address, socklen_t length)
{
    const int savedErrno = errno;
    Line line;
    startLine(&line, "VIOLATION");
    put(&line, " call=");
    put(&line, call);
    put(&line, " family=");
    putFamily(&line, family);
    put(&line, " address=");
    putAddress(&line, address, length);
    emit(&line, 1, 1);
    errno = savedErrno;
}

// ---------------------------------------------------------------------------------------------
// The rules.

static int refusedSocketFamily(int domain)
{
    return domain == AF_INET || domain == AF_INET6 || domain == AF_PACKET;
}

// A destination anywhere but a unix socket. No address at all means a connected socket, left to
// the kernel: its connect went through the check below.
static int refusedDestination(const struct sockaddr *address, socklen_t length)
{
    return address && length >= sizeof(sa_family_t) && address->sa_family != AF_UNIX;
}

static int refuse(void)
{
    errno = EACCES;
    return -1;
}

static void *next(const char *name)
{
    return dlsym(RTLD_NEXT, name);
}

// The next definition of one of the functions below, found on first use.
#define REAL(name)                                                                                 \
    static __typeof__(&name) real = 0;                                                             \
    if (!real)                                                                                     \
        real = (__typeof__(&name))next(#name);

EXPORT int socket(int domain, int type, int protocol)
{
    if (refusedSocketFamily(domain)) {
        recordViolation("socket", domain, 0, 0);
        return refuse();
    }
    REAL(socket);
    return real(domain, type, protocol);
}

EXPORT int connect(int fd, const struct sockaddr *address, socklen_t length)
{
    if (refusedDestination(address, length)) {
        recordViolation("connect", address->sa_family, address, length);
        return refuse();
    }
    REAL(connect);
    return real(fd, address, length);
}

EXPORT ssize_t sendto(int fd, const void *buffer, size_t size, int flags, const struct sockaddr *address,
                      socklen_t length)
{
    if (refusedDestination(address, length)) {
        recordViolation("sendto", address->sa_family, address, length);
        return refuse();
    }
    REAL(sendto);
    return real(fd, buffer, size, flags, address, length);
}

static int refusedMessage(const struct msghdr *message, const char *call)
{
    if (!message || !refusedDestination((const struct sockaddr *)message->msg_name, message->msg_namelen))
        return 0;
    const struct sockaddr *address = (const struct sockaddr *)message->msg_name;
    recordViolation(call, address->sa_family, address, message->msg_namelen);
    return 1;
}

EXPORT ssize_t sendmsg(int fd, const struct msghdr *message, int flags)
{
    if (refusedMessage(message, "sendmsg"))
        return refuse();
    REAL(sendmsg);
    return real(fd, message, flags);
}

EXPORT int sendmmsg(int fd, struct mmsghdr *messages, unsigned int count, int flags)
{
    for (unsigned int i = 0; messages && i < count; ++i)
        if (refusedMessage(&messages[i].msg_hdr, "sendmmsg"))
            return refuse();
    REAL(sendmmsg);
    return real(fd, messages, count, flags);
}

// glibc's generic system call entry: the same rules for socket and connect made through it.
EXPORT long syscall(long number, ...)
{
    va_list list;
    va_start(list, number);
    long a[6];
    for (int i = 0; i < 6; ++i)
        a[i] = va_arg(list, long);
    va_end(list);
    if (number == SYS_socket && refusedSocketFamily((int)a[0])) {
        recordViolation("syscall(SYS_socket)", (int)a[0], 0, 0);
        return refuse();
    }
    const struct sockaddr *address = (const struct sockaddr *)a[1];
    if (number == SYS_connect && refusedDestination(address, (socklen_t)a[2])) {
        recordViolation("syscall(SYS_connect)", address->sa_family, address, (socklen_t)a[2]);
        return refuse();
    }
    REAL(syscall);
    return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

// ---------------------------------------------------------------------------------------------
// The seccomp backstop.

#if defined(__x86_64__)
static void onTrappedSyscall(int signal, siginfo_t *info, void *context)
{
    (void)signal;
    if (info->si_code != SYS_SECCOMP)
        return;
    ucontext_t *uc = (ucontext_t *)context;
    const int domain = (int)uc->uc_mcontext.gregs[REG_RDI];
    recordViolation("socket(2) trapped by seccomp", domain, 0, 0);
    // The system call returns what the kernel would for a refused permission.
    uc->uc_mcontext.gregs[REG_RAX] = -EACCES;
}

// Traps socket(2) for the refused families and lets every other call through untouched.
static int installFilter(void)
{
    struct sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 6),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 4),
        // The low half of the first argument: the kernel reads the domain as an int.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_INET, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_INET6, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_PACKET, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
    };
    struct sock_fprog program = {(unsigned short)(sizeof code / sizeof code[0]), code};

    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = onTrappedSyscall;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGSYS, &action, 0) != 0)
        return errno;
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return errno;
    REAL(syscall);
    // Every thread that exists already, when the kernel allows it; otherwise this one.
    if (real(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) == 0)
        return 0;
    if (real(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0)
        return 0;
    return errno;
}
#else
static int installFilter(void)
{
    return ENOSYS;
}
#endif

// ---------------------------------------------------------------------------------------------

// Lets a test prove that it runs under the guard: looked up with dlsym(RTLD_DEFAULT, ...).
EXPORT int pelorin_netguard_active(void)
{
    return 1;
}

// Whether the seccomp backstop is in place in this process.
EXPORT int pelorin_netguard_seccomp(void)
{
    return seccompInstalled;
}

__attribute__((constructor)) static void startGuard(void)
{
    const ssize_t n = readlink("/proc/self/exe", exePath, sizeof exePath - 1);
    if (n > 0)
        exePath[n] = '\0';
    const char *path = getenv("PELORIN_NETGUARD_LOG");
    if (path && strlen(path) < sizeof logPath)
        strcpy(logPath, path);
    // backtrace() loads the unwinder on first use; do that now rather than in a signal handler.
    void *frame[2];
    backtrace(frame, 2);

    const int failure = installFilter();
    seccompInstalled = failure == 0;
    Line line;
    if (failure) {
        startLine(&line, "WARNING");
        put(&line, " seccomp backstop not installed, errno=");
        putSigned(&line, failure);
        emit(&line, 0, 1);
        return;
    }
    // Which processes ran guarded, so a test can see that its children were covered.
    startLine(&line, "guarding");
    emit(&line, 0, 0);
}
