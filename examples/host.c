/* A small driver host: loads tarnek_driver.so, starts its processing service and stops it on SIGINT
 * or SIGTERM.
 *
 *   cc -std=c11 -Wall -Wextra -o tarnek_host examples/host.c -ldl -lpthread
 *   ./tarnek_host [path/to/tarnek_driver.so]
 *
 * Exit status: 0 after a clean stop, 1 when the library cannot be loaded or the service does not start,
 * 2 on a usage error. */
#define _POSIX_C_SOURCE 200809L

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

/* The service functions, called in this order from this (the controlling) thread only. */
typedef int (*init_fn)(void);
typedef void (*run_fn)(void);
typedef int (*deinit_fn)(void);

typedef struct service {
    void *library;
    init_fn init;
    run_fn run;
    deinit_fn deinit;
} service;

/* The library counts descriptor 0 as not open: a host started with a standard descriptor closed would
 * hand that number to the service's socket. Keep 0 to 2 taken. */
static void occupy_standard_descriptors(void)
{
    int fd;
    for (fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) < 0) {
            const int null_fd = open("/dev/null", O_RDWR);
            if (null_fd >= 0 && null_fd != fd) {
                dup2(null_fd, fd);
                close(null_fd);
            }
        }
    }
}

/* Looks a symbol up; the object pointer is converted through memcpy, as ISO C has no cast between
 * object and function pointers. */
static int resolve(void *library, const char *name, void *out, size_t size)
{
    void *symbol = dlsym(library, name);
    if (symbol == NULL) {
        fprintf(stderr, "tarnek_host: %s: %s\n", name, dlerror());
        return -1;
    }
    memcpy(out, &symbol, size);
    return 0;
}

static int load(const char *path, service *s)
{
    memset(s, 0, sizeof *s);
    s->library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (s->library == NULL) {
        fprintf(stderr, "tarnek_host: %s\n", dlerror());
        return -1;
    }
    if (resolve(s->library, "tarnek_daemon_init", &s->init, sizeof s->init) != 0 ||
        resolve(s->library, "tarnek_daemon_run", &s->run, sizeof s->run) != 0 ||
        resolve(s->library, "tarnek_daemon_deinit", &s->deinit, sizeof s->deinit) != 0) {
        dlclose(s->library);
        return -1;
    }
    return 0;
}

int main(int argc, char **argv)
{
    const char *path = argc > 1 ? argv[1] : "tarnek_driver.so";
    sigset_t stop_signals;
    service s;
    int signal_number = 0;
    int rc;

    if (argc > 2) {
        fprintf(stderr, "usage: %s [path/to/tarnek_driver.so]\n", argv[0]);
        return 2;
    }
    /* Blocked before the service thread exists, so that the thread inherits the mask and every stop
     * signal waits for sigwait below instead of interrupting the service. */
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &stop_signals, NULL) != 0) {
        fputs("tarnek_host: cannot block the stop signals\n", stderr);
        return 1;
    }
    occupy_standard_descriptors();
    if (load(path, &s) != 0) {
        return 1;
    }

    rc = s.init();
    if (rc != 0) {
        /* A failed init can leave the socket, the buffers and the pipe set up: deinit releases them. */
        fprintf(stderr, "tarnek_host: tarnek_daemon_init returned %d\n", rc);
        s.deinit();
        dlclose(s.library);
        return 1;
    }
    /* Starts the service thread; a failed start is only logged by the library. */
    s.run();
    fprintf(stderr, "tarnek_host: service running on %s, SIGINT or SIGTERM stops it\n", path);

    if (sigwait(&stop_signals, &signal_number) != 0) {
        signal_number = 0;
    }
    fprintf(stderr, "tarnek_host: signal %d, stopping the service\n", signal_number);
    /* Wakes the service thread, waits for it and releases everything; always 0. */
    s.deinit();
    dlclose(s.library);
    return 0;
}
