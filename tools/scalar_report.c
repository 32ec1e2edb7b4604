/*
 * zephran-scalars: prints what each single-value query of the library
 * returns for one device, exactly as a driver would receive it.
 * Usage: zephran-scalars ADDRESS
 */
#include "zephran/zephran.h"

#include <stdio.h>

#define TEXT_CAPACITY 256

/* Prints a byte-string answer; the library adds no terminator. */
static void print_text(const char* label,
                       int(ZEPHRAN_CALL* query)(const char*, unsigned short, void*, short*),
                       const char* address) {
    /* One byte more than the library is told about, so a full 256-byte answer still leaves room
       for the zero added below. */
    char text[TEXT_CAPACITY + 1];
    /* Stays -1 when the query reports no length, which tells a silent device from an answer that
       is too long. */
    short length = -1;
    int ok = query(address, TEXT_CAPACITY, text, &length);
    /* The length is checked as well as the result, because it becomes an index into text. A failed
       query with a length of 300 goes to the second branch and prints the size needed. */
    if (ok && length >= 0 && length <= TEXT_CAPACITY) {
        text[length] = '\0';
        printf("%-20s 1  \"%s\" (%d bytes)\n", label, text, length);
    } else if (length >= 0) {
        printf("%-20s 0  (answer needs %d bytes)\n", label, length);
    } else {
        printf("%-20s 0  (no answer)\n", label);
    }
}

/* The exit code is 2 for wrong usage and otherwise 0, even when the device answers nothing;
   failures show only in the printed lines. */
int main(int argc, char** argv) {
    const char* address;
    if (argc != 2) {
        fprintf(stderr, "usage: zephran-scalars ADDRESS\n");
        return 2;
    }
    address = argv[1];
    print_text("GetSysDescr", GetSysDescr, address);
    print_text("GetFinisherUnit", GetFinisherUnit, address);
    printf("%-20s %d\n", "GetHddUnit", GetHddUnit(address));
    printf("%-20s %d\n", "GetDupUnit", GetDupUnit(address));
    printf("%-20s %d  (KiB; 0 also means no answer)\n", "GetMemSize", GetMemSize(address));
    printf("%-20s %d  (0 also means no answer)\n", "GetPunchCap", GetPunchCap(address));
    printf("%-20s %d\n", "GetSpoolerType", GetSpoolerType(address));
    printf("%-20s %d  (0 also means no answer)\n", "GetUserInfoUpdate", GetUserInfoUpdate(address));
    printf("%-20s %d\n", "GetUserDescrStatus", GetUserDescrStatus(address));
    printf("%-20s %d\n", "GetUserInfoStatus", GetUserInfoStatus(address));
    return 0;
}
