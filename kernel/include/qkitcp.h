/*
 * qkitcp.h - the kernel's TCP extension "qkitcp", over POSIX sockets.
 *
 * Loopback only: a connection goes to, and a listening socket is bound on,
 * an address of 127.0.0.0/8 (the host text "localhost" means 127.0.0.1);
 * any other host is refused with QKITCP_E_NOTLOOPBACK.  Every call that
 * waits takes a bound in milliseconds and gives up with QKITCP_E_TIMEOUT
 * after it; no call waits without one.  A socket is used by one thread at
 * a time.
 */
#ifndef QKITCP_H
#define QKITCP_H

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QKTcpSocket QKTcpSocket;

#define QKITCP_E_SOCKET       0x803FC4A0u /* no socket could be made */
#define QKITCP_E_NOTLOOPBACK  0x803FC4A1u /* the host is not a loopback address */
#define QKITCP_E_CONNECT      0x803FC4A2u /* the connection was refused or failed */
#define QKITCP_E_TIMEOUT      0x803FC4A3u /* the bound passed before the socket was ready */
#define QKITCP_E_CLOSED       0x803FC4A4u /* the peer closed the connection (end of stream) */
#define QKITCP_E_IO           0x803FC4A5u /* a read, write, bind or listen failed */

typedef struct QKItcpInterface {
    QKExtHeader hdr;
    /* A new IPv4 stream socket, or null with *status set. */
    QKTcpSocket *(*create)(void *self, QKStatus *status);
    /* Connects to host (len wide characters; a loopback address) and port,
     * waiting at most ms milliseconds. */
    QKStatus (*connect)(QKTcpSocket *s, const QKChar *host, size_t len, int32_t port, int32_t ms);
    /* Binds to 127.0.0.1 on a port the system picks and listens. */
    QKStatus (*listen)(QKTcpSocket *s, int32_t backlog);
    /* The local port of a bound socket. */
    QKStatus (*localPort)(QKTcpSocket *s, int32_t *port);
    /* The next connection of a listening socket, waiting at most ms
     * milliseconds; null with *status set. */
    QKTcpSocket *(*accept)(QKTcpSocket *s, int32_t ms, QKStatus *status);
    /* The bytes that a read would return now, without waiting: QK_OK and
     * *count (0 when none); QKITCP_E_CLOSED once the peer has closed and
     * nothing is left; QKITCP_E_IO on an error of the connection. */
    QKStatus (*waiting)(QKTcpSocket *s, int64_t *count);
    /* Waits at most ms milliseconds until a read would not block (bytes,
     * end of stream or an error): QK_OK when ready, QKITCP_E_TIMEOUT. */
    QKStatus (*wait)(QKTcpSocket *s, int32_t ms);
    /* Reads at most room bytes, waiting at most ms milliseconds for the
     * first: QK_OK with *got above 0, QKITCP_E_CLOSED at end of stream. */
    QKStatus (*read)(QKTcpSocket *s, void *buf, size_t room, size_t *got, int32_t ms);
    /* Writes all len bytes, waiting at most ms milliseconds in all. */
    QKStatus (*write)(QKTcpSocket *s, const void *bytes, size_t len, int32_t ms);
    /* Shuts the connection down in both directions. */
    QKStatus (*shutdown)(QKTcpSocket *s);
    /* Closes and frees the socket (null is ignored). */
    QKStatus (*close)(QKTcpSocket *s);
} QKItcpInterface;

void *qkitcpCreateExtension(QKHandle *h, QKJournal *jnl);

#ifdef __cplusplus
}
#endif

#endif /* QKITCP_H */
