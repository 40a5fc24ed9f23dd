/* bare_forward: what forwarding costs at the least on this machine, to hold the receiver's
 * forwarding rate against in the same run. Two threads and nothing else:
 * - the intake: epoll on the panel port, every read answered with one fixed, valid "ACK" frame
 *   and counted as one line to forward (no decoding, no storage, no flush). Up to RING lines
 *   wait; a read beyond that is left unanswered, as a full event store leaves a frame, and the
 *   panel sends it again;
 * - the forwarder: one blocking connection to the automation peer, one fixed MLR2 line sent and
 *   its one-byte answer read before the next, woken through an eventfd only when it has run
 *   out of lines. It runs FORWARD_NICE_STEPS nice steps before the intake where it may.
 * build: gcc -O2 -pthread -o bare_forward bare_forward.c
 * run:   bare_forward PANEL_PORT PEER_PORT  (both on 127.0.0.1) */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

enum { RING = 4096, FORWARD_NICE_STEPS = 5 };

static atomic_int waiting;   /* lines taken in and not yet acknowledged by the peer */
static atomic_int idle;      /* the forwarder is about to sleep or sleeps on wake_fd */
static int wake_fd;
static int peer_port;

static void *forward(void *unused) {
    (void)unused;
    setpriority(PRIO_PROCESS, 0, getpriority(PRIO_PROCESS, 0) - FORWARD_NICE_STEPS);
    int peer = socket(AF_INET, SOCK_STREAM, 0), one = 1;
    struct sockaddr_in a = {.sin_family = AF_INET, .sin_port = htons(peer_port),
                            .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
    if (connect(peer, (struct sockaddr *)&a, sizeof a)) { perror("connect to peer"); exit(1); }
    setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    static const char line[] = "5011 1812ABE13001015\x14";
    for (;;) {
        /* The intake adds a line, then looks at idle; this thread sets idle, then looks at the
         * count: one of the two sees the other (sequentially consistent), so no line sleeps. */
        while (atomic_load(&waiting) == 0) {
            atomic_store(&idle, 1);
            uint64_t n;
            if (atomic_load(&waiting) == 0 && read(wake_fd, &n, sizeof n) < 0) exit(1);
            atomic_store(&idle, 0);
        }
        char answer;
        if (send(peer, line, sizeof line - 1, MSG_NOSIGNAL) != sizeof line - 1 ||
            recv(peer, &answer, 1, 0) != 1) {
            fprintf(stderr, "the peer went away\n");
            exit(1);
        }
        atomic_fetch_sub(&waiting, 1);
    }
    return NULL;
}

int main(int argc, char **argv) {
    if (argc != 3) { fprintf(stderr, "usage: bare_forward PANEL_PORT PEER_PORT\n"); return 2; }
    peer_port = atoi(argv[2]);
    wake_fd = eventfd(0, 0);
    pthread_t forwarder;
    if (pthread_create(&forwarder, NULL, forward, NULL)) { perror("thread"); return 1; }

    int ls = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0), one = 1;
    setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in a = {.sin_family = AF_INET, .sin_port = htons(atoi(argv[1])),
                            .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
    if (bind(ls, (struct sockaddr *)&a, sizeof a) || listen(ls, 4096)) { perror("listen"); return 1; }
    int ep = epoll_create1(0);
    struct epoll_event ev = {.events = EPOLLIN, .data.fd = ls}, evs[512];
    epoll_ctl(ep, EPOLL_CTL_ADD, ls, &ev);
    static const char ack[] = "\nD2770014\"ACK\"0001R1L1#1234[]\r";
    char buf[4096];
    for (;;) {
        int n = epoll_wait(ep, evs, 512, -1);
        for (int i = 0; i < n; i++) {
            int fd = evs[i].data.fd;
            if (fd == ls) {
                int c;
                while ((c = accept4(ls, NULL, NULL, SOCK_NONBLOCK)) >= 0) {
                    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    struct epoll_event ce = {.events = EPOLLIN, .data.fd = c};
                    epoll_ctl(ep, EPOLL_CTL_ADD, c, &ce);
                }
                continue;
            }
            ssize_t r = read(fd, buf, sizeof buf);
            if (r <= 0) { close(fd); continue; }
            if (atomic_load(&waiting) >= RING) continue;
            if (write(fd, ack, sizeof ack - 1) < 0) { close(fd); continue; }
            atomic_fetch_add(&waiting, 1);
            if (atomic_load(&idle)) {
                uint64_t wake = 1;
                if (write(wake_fd, &wake, sizeof wake) < 0) return 1;
            }
        }
    }
}
