/*
 * ZEPHRAN: asks a network printer or MFP about itself over SNMPv1.
 *
 * Every query takes the device's address (dotted IPv4 text or a host name),
 * sends one request per object to UDP port 161 and waits at most 3000 ms for
 * each answer. Results are 1 for success and 0 for failure, or the number
 * asked for with 0 on failure. Nothing is kept between calls; any thread may
 * call. On Windows the calling thread's window messages are dispatched while
 * a call waits, so the caller's window procedures can run inside it.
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

#ifdef __cplusplus
extern "C" {
#endif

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

#ifdef __cplusplus
}
#endif

#endif /* ZEPHRAN_H */
