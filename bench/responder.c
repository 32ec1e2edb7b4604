/*
 * The benchmark's device: an SNMPv1 agent on ADDRESS:161 that answers from
 * answers built once at start, patching in only the request-id (echoed, in
 * four octets). One thread and one SO_REUSEPORT socket per core, datagrams
 * read and written in batches, so that it stays far from being what limits
 * a run. With -s it also holds SILENT:161 and never answers there.
 *
 *   zephran_responder ADDRESS [-s SILENT] [-t THREADS]
 *
 * Prints "ready" once every socket is bound; ends on SIGTERM or SIGINT.
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

/* Turns a short list of names and values into finished SNMP datagrams, then answers each request
   by finding its name in that table and copying the stored datagram out. BuildEntries has to run
   before any Serve thread starts, because the table and its count are written there and then read
   without a lock. Each thread has its own socket and buffers and passes what it receives to
   Answer, where a result of 0 means that nothing is sent back. What still changes between threads
   is g_stop, which the signal handler sets and Serve tests on each pass, so that main's joins can
   return. */
enum { kMaxOid = 32, kMaxAnswer = 512, kMaxEntries = 64, kBatch = 32, kMaxThreads = 256 };

/* One object's encoded name beside its finished answer. The lengths tell how much of each array is
   in use, and request_id_at is kept per entry because the headers in front of it grow with the
   answer. */
struct Entry {
    uint8_t oid[kMaxOid];
    size_t oid_length;
    uint8_t answer[kMaxAnswer];
    size_t answer_length;
    size_t request_id_at; /* offset of the four request-id octets */
};

static struct Entry g_entries[kMaxEntries];
/* BuildEntries fills 27 of the 64 places. AddEntry counts on room being left, so added objects
   must stay within kMaxEntries. */
static size_t g_count;
static volatile sig_atomic_t g_stop;

/* Writes tag, length and content and returns the octets written. Content of up to 127 octets gets
   a one-octet length; longer content gets 0x81 first, so 200 becomes 81 C8. The length itself has
   one octet, which makes 255 the longest content a caller may pass. */
static size_t PutTlv(uint8_t* out, uint8_t tag, const uint8_t* content, size_t n) {
    size_t at = 0;
    out[at++] = tag;
    if (n >= 0x80)
        out[at++] = 0x81;
    out[at++] = (uint8_t)n;
    memmove(out + at, content, n);
    return at + n;
}

static size_t EncodeOid(const char* dotted, uint8_t* out) {
    unsigned long arcs[kMaxOid];
    size_t n = 0, at = 0;
    for (const char* p = dotted; *p && n < kMaxOid;) {
        char* end;
        arcs[n++] = strtoul(p, &end, 10);
        p = *end == '.' ? end + 1 : end;
    }
    /* The first two arcs share one number. */
    for (size_t i = 1; i < n; ++i) {
        /* For 1.3 this gives 40 + 3 = 43, or 0x2B. The loop starts at 1 because arc 0 is used up
           here. */
        unsigned long arc = i == 1 ? arcs[0] * 40 + arcs[1] : arcs[i];
        /* Seven bits go into a group, lowest first, so five groups hold an arc below 2^35. */
        uint8_t groups[5];
        size_t g = 0;
        do {
            groups[g++] = arc & 0x7F;
            arc >>= 7;
        } while (arc);
        /* The groups leave in reverse, highest first, with the top bit set on all but the last. An
           arc of 300 has the groups 44 and 2 and goes out as 82 2C. */
        while (g > 1)
            out[at++] = groups[--g] | 0x80;
        out[at++] = groups[0];
    }
    return at;
}

/* The GetResponse for one object, built inside out. */
static void AddEntry(const char* dotted, uint8_t tag, const uint8_t* value, size_t value_length) {
    struct Entry* e = &g_entries[g_count++];
    uint8_t name[kMaxOid + 2], binding[kMaxAnswer], list[kMaxAnswer], pdu[kMaxAnswer],
        message[kMaxAnswer];
    e->oid_length = EncodeOid(dotted, e->oid);
    size_t n = PutTlv(name, 0x06, e->oid, e->oid_length);
    size_t b = n;
    memcpy(binding, name, n);
    b += PutTlv(binding + b, tag, value, value_length);
    size_t l = PutTlv(list, 0x30, binding, b);
    uint8_t inner[kMaxAnswer];
    size_t i = PutTlv(inner, 0x30, list, l);
    /* The request-id has a fixed length of four octets, so Answer can overwrite it without
       touching any length around it. Error-status and error-index follow, both zero. */
    static const uint8_t head[] = {0x02, 0x04, 0x00, 0x00, 0x00, 0x11,
                                   0x02, 0x01, 0x00, 0x02, 0x01, 0x00};
    uint8_t body[kMaxAnswer];
    memcpy(body, head, sizeof head);
    memcpy(body + sizeof head, inner, i);
    size_t p = PutTlv(pdu, 0xA2, body, sizeof head + i);
    static const uint8_t version_community[] = {0x02, 0x01, 0x00, 0x04, 0x06, 't',
                                                'a',  'v',  'e',  'r',  'n'};
    memcpy(message, version_community, sizeof version_community);
    memcpy(message + sizeof version_community, pdu, p);
    e->answer_length = PutTlv(e->answer, 0x30, message, sizeof version_community + p);
    /* Request-id: after the message header, version, community and PDU header. */
    const size_t message_header = e->answer[1] == 0x81 ? 3 : 2;
    const size_t pdu_header = pdu[1] == 0x81 ? 3 : 2;
    /* The last 2 skips the id's own tag and length. With two-octet headers the offset is 2 + 11 +
       2 + 2 = 17. */
    e->request_id_at = message_header + sizeof version_community + pdu_header + 2;
}

static void AddInteger(const char* dotted, int32_t v) {
    uint8_t o[4] = {(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v};
    size_t first = 0;
    /* Drops leading octets that only repeat the sign, since BER wants the shortest form. 131072 is
       00 02 00 00 and goes out as 02 00 00, whereas 128 keeps one zero (00 80) so as not to read
       as negative. */
    while (first < 3 && ((o[first] == 0 && !(o[first + 1] & 0x80)) ||
                         (o[first] == 0xFF && (o[first + 1] & 0x80))))
        ++first;
    AddEntry(dotted, 0x02, o + first, 4 - first);
}

static void AddText(const char* dotted, const char* text) {
    AddEntry(dotted, 0x04, (const uint8_t*)text, strlen(text));
}

/* In object order, so that a GetNext is answered by the entry after its name. */
static void BuildEntries(void) {
    /* side_by_side.cpp compares this text, the memory size and the number of tray rows with its
       own constants, so a change here needs the same change there. */
    AddText("1.3.6.1.2.1.1.1.0", "Velloc MX-4100 benchmark device");
    AddInteger("1.3.6.1.2.1.25.2.2.0", 131072);
    char dotted[64];
    for (int r = 1; r <= 8; ++r) {
        snprintf(dotted, sizeof dotted, "1.3.6.1.2.1.43.8.2.1.2.1.%d", r);
        AddInteger(dotted, 4);
    }
    AddInteger("1.3.6.1.2.1.43.8.2.1.3.1.1", 1); /* the next column ends the walk */
    for (int r = 1; r <= 8; ++r) {
        snprintf(dotted, sizeof dotted, "1.3.6.1.2.1.43.8.2.1.9.1.%d", r);
        AddInteger(dotted, 500 * r);
    }
    for (int r = 1; r <= 8; ++r) {
        snprintf(dotted, sizeof dotted, "1.3.6.1.2.1.43.8.2.1.13.1.%d", r);
        char name[32];
        snprintf(name, sizeof name, "Tray %d", r);
        AddText(dotted, name);
    }
}

/* The answer for one request, or 0 when it gets none. */
static size_t Answer(const uint8_t* q, size_t n, uint8_t* out) {
    /* 30 L 02 01 00 04 C community PDU L 02 R id 02 01 00 02 01 00 30 L 30 L 06 N name */
    if (n < 20 || q[0] != 0x30 || q[1] >= 0x80 || q[2] != 0x02 || q[5] != 0x04)
        return 0;
    /* The community is stepped over by its length. With six octets the PDU starts at 13. */
    size_t at = 7 + q[6];
    if (at + 4 > n)
        return 0;
    const uint8_t kind = q[at];
    if ((kind != 0xA0 && kind != 0xA1) || q[at + 1] >= 0x80 || q[at + 2] != 0x02)
        return 0;
    const size_t id_length = q[at + 3];
    at += 4;
    /* The 12 covers two three-octet integers, two sequence headers and the name's tag and length,
       so the reads below stay within the datagram. */
    if (id_length < 1 || id_length > 4 || at + id_length + 12 > n)
        return 0;
    /* Starting from the sign keeps the id's value when a short one is widened to four octets: 11
       becomes 00 00 00 11, and 80 becomes FF FF FF 80. */
    int32_t id = (q[at] & 0x80) ? -1 : 0;
    for (size_t i = 0; i < id_length; ++i)
        id = (int32_t)(((uint32_t)id << 8) | q[at + i]);
    at += id_length + 6 + 4;
    if (q[at] != 0x06 || at + 2 + q[at + 1] > n)
        return 0;
    const uint8_t* name = q + at + 2;
    const size_t name_length = q[at + 1];
    for (size_t i = 0; i < g_count; ++i) {
        if (g_entries[i].oid_length != name_length ||
            memcmp(g_entries[i].oid, name, name_length) != 0)
            continue;
        /* A Get takes the matching entry, a GetNext the one after it. The name must match exactly
           even for a GetNext, and after the last entry there is no answer. */
        const size_t k = kind == 0xA0 ? i : i + 1;
        if (k >= g_count)
            return 0;
        const struct Entry* e = &g_entries[k];
        memcpy(out, e->answer, e->answer_length);
        out[e->request_id_at] = (uint8_t)((uint32_t)id >> 24);
        out[e->request_id_at + 1] = (uint8_t)((uint32_t)id >> 16);
        out[e->request_id_at + 2] = (uint8_t)((uint32_t)id >> 8);
        out[e->request_id_at + 3] = (uint8_t)id;
        return e->answer_length;
    }
    return 0;
}

/* Returns a socket bound to port 161 or ends the program. SO_REUSEPORT must be set before bind,
   and on every socket of the address, or the second bind would fail. */
static int BoundSocket(const char* address) {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    const int one = 1;
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(161);
    if (s < 0 || inet_pton(AF_INET, address, &a.sin_addr) != 1 ||
        setsockopt(s, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0 ||
        bind(s, (struct sockaddr*)&a, sizeof a) != 0) {
        perror(address);
        exit(1);
    }
    return s;
}

static void* Serve(void* arg) {
    const int s = (int)(intptr_t)arg;
    /* Thread-local, so that threads never share a buffer and these 32 KiB stay out of the stack
       frame. */
    static __thread uint8_t in[kBatch][kMaxAnswer], out[kBatch][kMaxAnswer];
    struct mmsghdr rx[kBatch], tx[kBatch];
    struct iovec rx_iov[kBatch], tx_iov[kBatch];
    struct sockaddr_in from[kBatch];
    while (!g_stop) {
        /* The headers are set up anew on each pass because recvmmsg overwrites fields in them,
           such as the address length. */
        for (int i = 0; i < kBatch; ++i) {
            rx_iov[i].iov_base = in[i];
            rx_iov[i].iov_len = kMaxAnswer;
            memset(&rx[i], 0, sizeof rx[i]);
            rx[i].msg_hdr.msg_iov = &rx_iov[i];
            rx[i].msg_hdr.msg_iovlen = 1;
            rx[i].msg_hdr.msg_name = &from[i];
            rx[i].msg_hdr.msg_namelen = sizeof from[i];
        }
        struct pollfd p = {s, POLLIN, 0};
        /* The 200 ms limit lets an idle thread notice g_stop. */
        if (poll(&p, 1, 200) <= 0)
            continue;
        /* Takes whatever is queued, up to 32 datagrams, without waiting for a full batch. */
        const int got = recvmmsg(s, rx, kBatch, MSG_DONTWAIT, NULL);
        if (got <= 0)
            continue;
        int ready = 0;
        for (int i = 0; i < got; ++i) {
            /* Answers are packed from index 0, so a request that gets none leaves no gap in tx.
               The address still comes from slot i. */
            const size_t n = Answer(in[i], rx[i].msg_len, out[ready]);
            if (n == 0)
                continue;
            tx_iov[ready].iov_base = out[ready];
            tx_iov[ready].iov_len = n;
            memset(&tx[ready], 0, sizeof tx[ready]);
            tx[ready].msg_hdr.msg_iov = &tx_iov[ready];
            tx[ready].msg_hdr.msg_iovlen = 1;
            tx[ready].msg_hdr.msg_name = &from[i];
            tx[ready].msg_hdr.msg_namelen = rx[i].msg_hdr.msg_namelen;
            ++ready;
        }
        /* sendmmsg may send only part of the batch, so the rest is offered again; an error drops
           what remains. */
        for (int sent = 0; sent < ready;) {
            const int n = sendmmsg(s, tx + sent, (unsigned)(ready - sent), 0);
            if (n <= 0)
                break;
            sent += n;
        }
    }
    return NULL;
}

static void OnSignal(int signal_number) {
    (void)signal_number;
    g_stop = 1;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s ADDRESS [-s SILENT] [-t THREADS]\n", argv[0]);
        return 2;
    }
    const char* silent = NULL;
    long threads = sysconf(_SC_NPROCESSORS_ONLN);
    /* Options are read in pairs, so a last option without a value is ignored. */
    for (int i = 2; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "-s") == 0)
            silent = argv[i + 1];
        else if (strcmp(argv[i], "-t") == 0)
            threads = strtol(argv[i + 1], NULL, 10);
    }
    /* Also catches a -t value that is not a number, which strtol reads as 0. */
    if (threads < 1)
        threads = 1;
    if (threads > kMaxThreads)
        threads = kMaxThreads;
    BuildEntries();
    signal(SIGTERM, OnSignal);
    signal(SIGINT, OnSignal);
    /* Held open but never read: with the port bound, the system sends no port-unreachable message,
       and a client waits out its whole time limit. */
    const int silent_socket = silent ? BoundSocket(silent) : -1;
    pthread_t ids[kMaxThreads];
    int sockets[kMaxThreads];
    /* Every socket is bound before the first thread starts, so a failed bind ends the program
       before "ready". */
    for (long t = 0; t < threads; ++t)
        sockets[t] = BoundSocket(argv[1]);
    for (long t = 0; t < threads; ++t)
        pthread_create(&ids[t], NULL, Serve, (void*)(intptr_t)sockets[t]);
    printf("ready\n");
    /* Stdout is buffered when it goes to a pipe, and a waiting script would not see the line
       without this. */
    fflush(stdout);
    for (long t = 0; t < threads; ++t)
        pthread_join(ids[t], NULL);
    if (silent_socket >= 0)
        close(silent_socket);
    return 0;
}
