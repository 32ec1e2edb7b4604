// Exits with the version code of the Windows it sees, so that a test can ask
// Wine to show it one release after another (each process keeps the version
// it started with).
#include "address/printer_address.h"

int main() {
    return zephran::GetPlatformVersionCode();
}
