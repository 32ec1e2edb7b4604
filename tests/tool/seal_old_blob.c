/* Writes a passphrase setting as an older zephran sealed it: the text's
 * octets as given, under the blob description "ZEPHRAN SNMPv3".
 *   seal_old_blob VALUE-NAME TEXT */
#include <windows.h>

#include <wincrypt.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: seal_old_blob VALUE-NAME TEXT\n");
        return 2;
    }
    DATA_BLOB in = {(DWORD)strlen(argv[2]), (BYTE*)argv[2]};
    DATA_BLOB out = {0, NULL};
    if (!CryptProtectData(&in, L"ZEPHRAN SNMPv3", NULL, NULL, NULL,
                          CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        fprintf(stderr, "seal_old_blob: CryptProtectData failed (%lu)\n", GetLastError());
        return 1;
    }
    HKEY key = NULL;
    LONG status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brivane\\ZEPHRAN", 0, NULL, 0,
                                  KEY_SET_VALUE, NULL, &key, NULL);
    if (status == ERROR_SUCCESS) {
        status = RegSetValueExA(key, argv[1], 0, REG_BINARY, out.pbData, out.cbData);
        RegCloseKey(key);
    }
    LocalFree(out.pbData);
    if (status != ERROR_SUCCESS) {
        fprintf(stderr, "seal_old_blob: cannot write %s (%ld)\n", argv[1], status);
        return 1;
    }
    return 0;
}
