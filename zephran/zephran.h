/*
 * ZEPHRAN: asks a network printer or MFP about itself over SNMPv1, or over
 * SNMPv3 when a user is configured (ZEPHRAN_SNMP_USER, or SnmpUser on
 * Windows; see the README).
 *
 * Every query takes the device's address: dotted IPv4 text, a host name, or
 * an IPv6 literal (bare, or in brackets, with an optional %zone), any but a
 * bare IPv6 literal optionally followed by :PORT. It sends one request per
 * object to UDP port 161 (or PORT), waits at most ZEPHRAN_TIMEOUT_MS (3000 ms)
 * for each answer (over SNMPv3 an engine's discovery included), and takes
 * answers of up to ZEPHRAN_MAX_ANSWER_SIZE (1,472) octets. Results are 1 for
 * success and 0 for failure, or the number asked for with 0 on failure;
 * GetLastQueryError tells why. Any thread may call. On Windows the calling
 * thread's window messages are dispatched while a call waits, so the
 * caller's window procedures can run inside it.
 *
 * What is kept between calls: over SNMPv1 nothing. Over SNMPv3 the process
 * keeps, for each device (by resolved address and port; the least recently
 * used of ZEPHRAN_SNMPV3_DEVICES_KEPT leaves first), its engine ID, boots
 * and time and the keys localised to it (once a GetResponse to our request
 * has passed every check of the user's level: authenticated at authNoPriv
 * and authPriv, its message ID and request-id at noAuthNoPriv; a Report
 * alone keeps nothing), and the keys made from each passphrase (by a digest of protocol and
 * passphrase, never the passphrase itself), so that after the first query a device costs the same
 * round trips as over SNMPv1. Settings are read afresh for every request.
 *
 * Byte-string results follow one size protocol: `length` always receives the
 * size the answer needs when the device answered; the buffer is written only
 * when it is large enough, and no terminating zero is added.
 */
#ifndef ZEPHRAN_H
#define ZEPHRAN_H

#if defined(_WIN32)
#define ZEPHRAN_CALL __stdcall
#if defined(ZEPHRAN_BUILDING)
#define ZEPHRAN_API
#else
#define ZEPHRAN_API __declspec(dllimport)
#endif
#else
#define ZEPHRAN_CALL
#if defined(ZEPHRAN_BUILDING)
#define ZEPHRAN_API __attribute__((visibility("default")))
#else
#define ZEPHRAN_API
#endif
#endif

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Devices whose SNMPv3 engine the process keeps (see above). */
#define ZEPHRAN_SNMPV3_DEVICES_KEPT 256

/* Size of every text field of the records below. */
#define ZEPHRAN_TEXT_FIELD_SIZE 256
/* The longest a request waits for its answer, in milliseconds. */
#define ZEPHRAN_TIMEOUT_MS 3000
/* The longest answer taken, in octets: one Ethernet payload, well above the
 * 484 octets every SNMPv1 agent may send. */
#define ZEPHRAN_MAX_ANSWER_SIZE 1472

/* One input or output tray (row k + 1 of the table for entry k). */
typedef struct TrayInfoEntry {
    int32_t valid;                      /* 1 when the row's name was read */
    int32_t max_capacity;               /* 0 when that query failed; -2: the device cannot tell */
    char name[ZEPHRAN_TEXT_FIELD_SIZE]; /* the device's octets, zero-padded */
} TrayInfoEntry;

/* One interpreter (page description language). */
typedef struct PDLInfoEntry {
    int32_t valid;       /* 1 when the row's description was read */
    int32_t lang_family; /* prtInterpreterLangFamily; 0 when that query failed */
    char description[ZEPHRAN_TEXT_FIELD_SIZE];
    char lang_level[ZEPHRAN_TEXT_FIELD_SIZE];
} PDLInfoEntry;

/* The options of Get_Dev_Opt; all zero on failure. */
typedef struct DevOptRecord {
    uint16_t last_tray_position; /* input-row count less one */
    uint16_t reserved1;
    uint16_t large_capacity; /* 1: the last input row holds 3000 or more */
    uint16_t finisher;       /* 1 TQ-LM265, 2 TQ-LM232, 3 TQ-LM480, 4 TQ-LM481, 0 none */
    uint16_t hdd;            /* 1: hard disk */
    uint16_t reserved2;
    uint16_t punch; /* 2, 3 or 4 for a punch unit, 0 none */
} DevOptRecord;

#if defined(__cplusplus)
#define ZEPHRAN_STATIC_ASSERT(c, m) static_assert(c, m)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define ZEPHRAN_STATIC_ASSERT(c, m) _Static_assert(c, m)
#else
#define ZEPHRAN_STATIC_ASSERT(c, m)
#endif
ZEPHRAN_STATIC_ASSERT(sizeof(TrayInfoEntry) == 264, "TrayInfoEntry is 264 bytes");
ZEPHRAN_STATIC_ASSERT(offsetof(TrayInfoEntry, max_capacity) == 4, "TrayInfoEntry layout");
ZEPHRAN_STATIC_ASSERT(offsetof(TrayInfoEntry, name) == 8, "TrayInfoEntry layout");
ZEPHRAN_STATIC_ASSERT(sizeof(PDLInfoEntry) == 520, "PDLInfoEntry is 520 bytes");
ZEPHRAN_STATIC_ASSERT(offsetof(PDLInfoEntry, lang_family) == 4, "PDLInfoEntry layout");
ZEPHRAN_STATIC_ASSERT(offsetof(PDLInfoEntry, description) == 8, "PDLInfoEntry layout");
ZEPHRAN_STATIC_ASSERT(offsetof(PDLInfoEntry, lang_level) == 264, "PDLInfoEntry layout");
ZEPHRAN_STATIC_ASSERT(sizeof(DevOptRecord) == 14, "DevOptRecord is 14 bytes");
ZEPHRAN_STATIC_ASSERT(offsetof(DevOptRecord, large_capacity) == 4, "DevOptRecord layout");
ZEPHRAN_STATIC_ASSERT(offsetof(DevOptRecord, finisher) == 6, "DevOptRecord layout");
ZEPHRAN_STATIC_ASSERT(offsetof(DevOptRecord, hdd) == 8, "DevOptRecord layout");
ZEPHRAN_STATIC_ASSERT(offsetof(DevOptRecord, punch) == 12, "DevOptRecord layout");

/* System description (sysDescr.0) as the device sends it. */
ZEPHRAN_API int ZEPHRAN_CALL GetSysDescr(const char* address, unsigned short buffer_size,
                                         void* buffer, short* length);

/* Model name of the fitted finisher, as text. */
ZEPHRAN_API int ZEPHRAN_CALL GetFinisherUnit(const char* address, unsigned short buffer_size,
                                             void* buffer, short* length);

/* 1 when the device reports a hard disk. */
ZEPHRAN_API int ZEPHRAN_CALL GetHddUnit(const char* address);

/* 1 when the device reports a duplex media path (long or short edge). */
ZEPHRAN_API int ZEPHRAN_CALL GetDupUnit(const char* address);

/* Memory size in units of 1,024 bytes; 0 on failure (indistinguishable from 0). */
ZEPHRAN_API int ZEPHRAN_CALL GetMemSize(const char* address);

/* Punch capability number (4, 8, 16 or 32 for a punch unit); 0 on failure. */
ZEPHRAN_API int ZEPHRAN_CALL GetPunchCap(const char* address);

/* 1 when the device's spooler-type object is 4. */
ZEPHRAN_API int ZEPHRAN_CALL GetSpoolerType(const char* address);

/* User-information update number; 0 on failure. */
ZEPHRAN_API int ZEPHRAN_CALL GetUserInfoUpdate(const char* address);

/* 1 when the device answers for its user-description object (any value). */
ZEPHRAN_API int ZEPHRAN_CALL GetUserDescrStatus(const char* address);

/* 1 when the update number is exactly 1 and the user-description object answers. */
ZEPHRAN_API int ZEPHRAN_CALL GetUserInfoStatus(const char* address);

/* Row counts of the input, output and interpreter tables; 0 on failure. */
ZEPHRAN_API unsigned short ZEPHRAN_CALL GetMaxTray(const char* address);
ZEPHRAN_API unsigned short ZEPHRAN_CALL GetMaxOutputTray(const char* address);
ZEPHRAN_API unsigned short ZEPHRAN_CALL GetPDLMaxIndex(const char* address);

/*
 * Every row as a TrayInfoEntry (input and output trays) or a PDLInfoEntry
 * (interpreters), back to back. `length` receives the size of the whole
 * result (rows x entry size) whenever the rows could be counted; the buffer
 * is written only when it is large enough.
 */
ZEPHRAN_API int ZEPHRAN_CALL GetTrayInfo(const char* address, unsigned short buffer_size,
                                         void* buffer, unsigned short* length);
ZEPHRAN_API int ZEPHRAN_CALL GetOutputTrayInfo(const char* address, unsigned short buffer_size,
                                               void* buffer, unsigned short* length);
ZEPHRAN_API int ZEPHRAN_CALL GetPDLInfo(const char* address, unsigned short buffer_size,
                                        void* buffer, unsigned short* length);

/* The option record; 1 when the device reported at least three input rows. */
ZEPHRAN_API int ZEPHRAN_CALL Get_Dev_Opt(const char* address, DevOptRecord* record);

/*
 * The device address behind an installed printer port, as dotted IPv4 text,
 * into `address` (at least ZEPHRAN_PRINTER_IP_SIZE bytes, written only on
 * success). 1 or 0.
 */
#define ZEPHRAN_PRINTER_IP_SIZE 256
ZEPHRAN_API int ZEPHRAN_CALL Get_PrinterIP(const char* port_name, char* address);

/*
 * Why a query failed. The exports keep their plain results; this tells a
 * person (or a log) what went wrong on the wire.
 */
typedef enum ZephranQueryError {
    ZEPHRAN_QUERY_OK = 0,                 /* every request of the call was answered */
    ZEPHRAN_QUERY_TIMEOUT = 1,            /* no answer within ZEPHRAN_TIMEOUT_MS */
    ZEPHRAN_QUERY_RESOLVE = 2,            /* a host name that could not be resolved */
    ZEPHRAN_QUERY_SEND = 3,               /* the socket could not be had, or the send failed */
    ZEPHRAN_QUERY_ANSWER_TOO_LONG = 4,    /* longer than ZEPHRAN_MAX_ANSWER_SIZE */
    ZEPHRAN_QUERY_MALFORMED = 5,          /* detail: the ZephranMessageField that failed */
    ZEPHRAN_QUERY_VERSION = 6,            /* not SNMPv1; detail: its version octet (1: v2c) */
    ZEPHRAN_QUERY_COMMUNITY = 7,          /* the answer carries another community */
    ZEPHRAN_QUERY_REQUEST_ID = 8,         /* the answer is for another request */
    ZEPHRAN_QUERY_PDU = 9,                /* not a GetResponse; detail: the PDU tag received */
    ZEPHRAN_QUERY_ERROR_STATUS = 10,      /* detail: the device's error-status */
    ZEPHRAN_QUERY_VALUE_TYPE = 11,        /* detail: the value's tag */
    ZEPHRAN_QUERY_COMMUNITY_SETTING = 12, /* the configured community is not 1 to 255 octets */
    ZEPHRAN_QUERY_RECEIVE = 13,           /* the receive failed for another reason */
    ZEPHRAN_QUERY_WALK = 14,              /* a table walk did not move on, or ran too long */
    ZEPHRAN_QUERY_ARGUMENT = 15,          /* a null pointer or an unusable argument */
    ZEPHRAN_QUERY_BUFFER_TOO_SMALL = 16,  /* answered, but the result did not fit */
    ZEPHRAN_QUERY_NO_MEMORY = 17,         /* working memory could not be had */
    ZEPHRAN_QUERY_ADDRESS_FORM = 18,      /* the address text is no form of address; nothing sent */
    ZEPHRAN_QUERY_V3_SETTING = 19,        /* an SNMPv3 setting that cannot be used; nothing sent;
                                             detail: ZEPHRAN_V3_SETTING_DETAIL */
    ZEPHRAN_QUERY_V3_UNKNOWN_USER = 20,   /* the device does not know the user */
    ZEPHRAN_QUERY_V3_WRONG_DIGEST = 21,   /* the device refused the authentication passphrase */
    ZEPHRAN_QUERY_V3_DECRYPTION = 22,     /* the device reported a decryption error */
    ZEPHRAN_QUERY_V3_TIME_WINDOW = 23,    /* the device's clock could not be synchronised */
    ZEPHRAN_QUERY_V3_SECURITY_LEVEL = 24, /* the device does not serve the user at this level */
    ZEPHRAN_QUERY_V3_UNKNOWN_ENGINE = 25, /* the device's engine could not be learnt */
    ZEPHRAN_QUERY_V3_CRYPTO = 26          /* the platform's cryptography could not be had */
} ZephranQueryError;

/* Where a malformed answer stopped making sense (detail of ZEPHRAN_QUERY_MALFORMED). */
typedef enum ZephranMessageField {
    ZEPHRAN_FIELD_MESSAGE = 1, /* the outer SEQUENCE or its length */
    ZEPHRAN_FIELD_VERSION = 2,
    ZEPHRAN_FIELD_COMMUNITY = 3,
    ZEPHRAN_FIELD_PDU = 4,
    ZEPHRAN_FIELD_REQUEST_ID = 5,
    ZEPHRAN_FIELD_ERROR_STATUS = 6,
    ZEPHRAN_FIELD_ERROR_INDEX = 7,
    ZEPHRAN_FIELD_VARBIND_LIST = 8,
    ZEPHRAN_FIELD_VARBIND = 9,
    ZEPHRAN_FIELD_NAME = 10,
    ZEPHRAN_FIELD_VALUE = 11
} ZephranMessageField;

/*
 * Which SNMPv3 setting could not be used, and why (detail of
 * ZEPHRAN_QUERY_V3_SETTING): the setting times 100 plus the fault, so 201 is
 * an authentication passphrase stored as plain text where a sealed value is
 * expected. `zephran settings` writes the settings in the form the library
 * reads.
 */
typedef enum ZephranV3Setting {
    ZEPHRAN_V3_SETTING_USER = 1,   /* ZEPHRAN_SNMP_USER, or SnmpUser */
    ZEPHRAN_V3_SETTING_AUTH = 2,   /* ZEPHRAN_SNMP_AUTH, or SnmpAuth */
    ZEPHRAN_V3_SETTING_PRIV = 3,   /* ZEPHRAN_SNMP_PRIV, or SnmpPriv */
    ZEPHRAN_V3_SETTING_CONTEXT = 4 /* ZEPHRAN_SNMP_CONTEXT, or SnmpContext */
} ZephranV3Setting;
typedef enum ZephranV3SettingFault {
    ZEPHRAN_V3_FAULT_PLAIN_TEXT = 1, /* plain text where a sealed (DPAPI) value is expected */
    ZEPHRAN_V3_FAULT_NOT_SEALED = 2, /* binary, but no DPAPI blob that this machine can open */
    ZEPHRAN_V3_FAULT_UNREADABLE = 3, /* there, but unreadable (too long to read, not Unicode
                                        text, no DPAPI on the system) */
    ZEPHRAN_V3_FAULT_RANGE = 4,      /* out of range: a user or context over 32 octets, a
                                        passphrase not 8 to 128 octets (UTF-8) */
    ZEPHRAN_V3_FAULT_FORM = 5,       /* not PROTOCOL:PASSPHRASE, or an unknown protocol */
    ZEPHRAN_V3_FAULT_NO_AUTH = 6     /* privacy without authentication */
} ZephranV3SettingFault;
#define ZEPHRAN_V3_SETTING_DETAIL(setting, fault) ((setting)*100 + (fault))

/*
 * The calling thread's reason for its last query export (every export but
 * Get_PrinterIP): the last request of that call that failed, or
 * ZEPHRAN_QUERY_OK. `detail` (may be null) receives what the reason's comment
 * above names (the error-status, the value's tag, the ZephranMessageField,
 * the version octet received, the PDU tag received, e.g. 160 for a
 * GetRequest, the SNMPv3 setting and its fault), else 0.
 */
ZEPHRAN_API int ZEPHRAN_CALL GetLastQueryError(int* detail);

/*
 * Sweeps: the system description of many devices in one time-out. One
 * GetRequest for sysDescr.0 (the bytes GetSysDescr sends) goes to every
 * target from one socket per address family, `rate` requests per second;
 * answers are matched by their source address and port. Round 0 asks every
 * target; each of the `retries` rounds after it asks those still silent,
 * once `timeout_ms` has passed since the round before it sent its last
 * request; the sweep ends at most `timeout_ms` after its last request. A
 * request the system has no room for yet (on-link, one held per unresolved
 * neighbour) waits for room, so N sends take up to (retries + 1) x
 * (N / min(rate, capacity) + timeout), capacity being what the network lets
 * through; a target fails with ZEPHRAN_QUERY_SEND only when the system refuses
 * its datagram (no route, a broadcast address) or takes nothing for 10 s. The
 * requests go evenly: a sweep running late sends at once only those due
 * within 1 ms (16 ms on Windows, a clock tick), 1 + rate x that at most, and
 * after a longer stall goes on at its rate from then, never catching up in a
 * burst; answers are read in batches between sends and deadlines, so that no
 * flood holds a sweep or a discovery past its time. On
 * Windows the calling thread's messages are dispatched meanwhile. The sweep
 * keeps a few dozen bytes per target and starts no thread.
 */
#define ZEPHRAN_SWEEP_MAX_TARGETS 1048576u /* a /12 */
#define ZEPHRAN_SWEEP_MAX_RATE 1000000u    /* requests per second */
#define ZEPHRAN_SWEEP_MAX_TIMEOUT_MS 60000u
#define ZEPHRAN_SWEEP_MAX_RETRIES 10u
/* A description stride of ZEPHRAN_MAX_ANSWER_SIZE never cuts a description. */

/* What became of one target. */
typedef struct ZephranSweepResult {
    /* 1 when a GetResponse to the request came from the target: with its
     * description, an error-status, or too long to read. */
    int32_t answered;
    int32_t reason;              /* ZephranQueryError, as GetSysDescr would give it */
    int32_t detail;              /* as GetLastQueryError's detail */
    uint16_t description_length; /* octets the description needs, when it was read */
    uint16_t requests_sent;      /* 1 + the retries it took */
} ZephranSweepResult;

ZEPHRAN_STATIC_ASSERT(sizeof(ZephranSweepResult) == 16, "ZephranSweepResult is 16 bytes");
ZEPHRAN_STATIC_ASSERT(offsetof(ZephranSweepResult, reason) == 4, "ZephranSweepResult layout");
ZEPHRAN_STATIC_ASSERT(offsetof(ZephranSweepResult, detail) == 8, "ZephranSweepResult layout");
ZEPHRAN_STATIC_ASSERT(offsetof(ZephranSweepResult, description_length) == 12,
                      "ZephranSweepResult layout");
ZEPHRAN_STATIC_ASSERT(offsetof(ZephranSweepResult, requests_sent) == 14,
                      "ZephranSweepResult layout");

/*
 * Sweeps `count` addresses (any form the queries take; texts of one resolved
 * form, see GetResolvedAddress, are one target, asked once). results[i]
 * belongs to addresses[i]; target i's description
 * goes to descriptions + i x description_stride when it fits the stride
 * (else its reason is ZEPHRAN_QUERY_BUFFER_TOO_SMALL, with the length it
 * needs), without a terminating zero. `descriptions` may be null with a
 * stride of 0. Gives the number of targets that answered; 0 as well when the
 * sweep could not run, which GetLastQueryError then tells (ZEPHRAN_QUERY_OK
 * when it ran). Where an SNMPv3 user is set, every target is asked over
 * SNMPv3 (the engine's discovery, when not known yet, then the request), and
 * a round ends at most `timeout_ms` after its last send of either kind. Each
 * target's discovery carries a message ID of its own, the same in every
 * round, so that a Report counts only for the target it was sent to. An
 * answer belongs to the target at its source address and port, else to the
 * only target at its source address (an address several targets share takes
 * answers only from their own ports).
 */
ZEPHRAN_API int ZEPHRAN_CALL SweepSysDescr(const char* const* addresses, uint32_t count,
                                           uint32_t rate, uint32_t timeout_ms, uint32_t retries,
                                           ZephranSweepResult* results, char* descriptions,
                                           uint32_t description_stride);

/* Room for a found device's address text, terminator included. */
#define ZEPHRAN_DEVICE_ADDRESS_SIZE 64
/* Broadcast addresses one discovery takes, interfaces' included. */
#define ZEPHRAN_DISCOVERY_MAX_BROADCASTS 64u

/* One device that answered a discovery. */
typedef struct ZephranFoundDevice {
    /* Where the answer came from, as a query export takes it: "192.0.2.7",
     * or "192.0.2.7:1161" when the port is not 161. Zero-terminated. */
    char address[ZEPHRAN_DEVICE_ADDRESS_SIZE];
    int32_t reason; /* ZEPHRAN_QUERY_OK, or why its description was not read */
    int32_t detail;
    uint16_t description_length; /* octets the description needs, when it was read */
    uint16_t reserved;
} ZephranFoundDevice;

ZEPHRAN_STATIC_ASSERT(sizeof(ZephranFoundDevice) == 76, "ZephranFoundDevice is 76 bytes");
ZEPHRAN_STATIC_ASSERT(offsetof(ZephranFoundDevice, reason) == 64, "ZephranFoundDevice layout");
ZEPHRAN_STATIC_ASSERT(offsetof(ZephranFoundDevice, detail) == 68, "ZephranFoundDevice layout");
ZEPHRAN_STATIC_ASSERT(offsetof(ZephranFoundDevice, description_length) == 72,
                      "ZephranFoundDevice layout");

/*
 * Discovery: one sysDescr.0 request (with SO_BROADCAST) to each of `count`
 * IPv4 broadcast addresses ("192.0.2.255", optionally ":PORT") or interfaces
 * named ("eth0": each of its IPv4 broadcast addresses), then every answer
 * within `timeout_ms` that carries the community and request-id 17 is kept
 * with its source address, one entry per source, in address order. Entry k's
 * description goes to descriptions + k x description_stride as in
 * SweepSysDescr. Nothing is sent unless an address or interface is named.
 * Over SNMPv3 the broadcast is the engine discovery, and each device whose
 * Report names its engine is asked by unicast with the user, once (these
 * requests paced at 1,000 a second, for 4,096 devices at most), with a
 * time-out of its own from then, when its source lies on a network of one of
 * the machine's interfaces (or on loopback); it is found, and its engine kept,
 * when its answer passes the user's checks. Anyone on the LAN can answer the
 * broadcast and is then sent a request keyed to the engine it named: over
 * SNMPv3 discover on trusted LANs only. A discovery ends within
 * 2 x `timeout_ms` + askers / 1,000 s (askers: the devices asked by unicast).
 * Gives the number of devices stored in `found` (at most `capacity`); when
 * more answered, GetLastQueryError gives ZEPHRAN_QUERY_BUFFER_TOO_SMALL.
 */
ZEPHRAN_API int ZEPHRAN_CALL DiscoverDevices(const char* const* broadcasts, uint32_t count,
                                             uint32_t timeout_ms, ZephranFoundDevice* found,
                                             uint32_t capacity, char* descriptions,
                                             uint32_t description_stride);

/*
 * A target's resolved form: the address a query, a sweep or a discovery
 * would send to, as the text ZephranFoundDevice's address gives it:
 * "192.0.2.7", "192.0.2.7:1161", "2001:db8::7", "fe80::1%2" (a zone as its
 * interface number), "[2001:db8::7]:1161" (IPv6 lower case, its longest run
 * of zero groups as "::"). Texts with one form are one target, which a sweep
 * asks once: "192.0.2.7", "192.0.2.7:161" and "::ffff:192.0.2.7" (a mapped
 * IPv4 address is asked over IPv4), or "::1", "[::1]" and "[::1]:161".
 * Writes the form and its terminator into `form` (ZEPHRAN_DEVICE_ADDRESS_SIZE
 * bytes always hold it) and gives 1; else 0, `form` then holding "" when
 * `form_size` is not 0, and GetLastQueryError tells why:
 * ZEPHRAN_QUERY_ARGUMENT (a null pointer), ZEPHRAN_QUERY_ADDRESS_FORM (no
 * form of address), ZEPHRAN_QUERY_RESOLVE (a host name that does not
 * resolve), ZEPHRAN_QUERY_BUFFER_TOO_SMALL (detail: the size needed).
 * Nothing goes to the device and a literal is never looked up; a host name is looked up
 * as a sweep looks it up (the system's resolver, which may ask a name
 * server), so its form is what it resolves to at the time.
 */
ZEPHRAN_API int ZEPHRAN_CALL GetResolvedAddress(const char* address, char* form,
                                                uint32_t form_size);

#ifdef __cplusplus
}
#endif

#endif /* ZEPHRAN_H */
